// The base view of the Quick family's dialogs: a title strip with a picture and the prompt, the
// client area that a derived view fills (its children go there), and a button strip whose right
// part holds OK (Return) and Cancel (Escape).
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    objectName: "frmRoot"
    width: 355
    height: 318
    color: palette.window
    focus: true

    default property alias client: pnlClient.data
    property alias prompt: lblPrompt.text
    // The button strip, where a derived view may add buttons of its own.
    property alias buttonStrip: pnlButtons
    // Escape: the form decides what it means (Cancel, by default).
    signal escapePressed()

    Keys.onReturnPressed: if (btnOk.visible && btnOk.enabled) btnOk.clicked()
    Keys.onEnterPressed: if (btnOk.visible && btnOk.enabled) btnOk.clicked()
    Keys.onEscapePressed: escapePressed()

    Rectangle {
        id: pnlTop
        objectName: "pnlTop"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: visible ? 39 : 0
        color: palette.base
        // The picture: a sheet with lines of text.
        Rectangle {
            id: imgTop
            objectName: "Image2"
            x: 8; y: 7; width: 20; height: 24
            radius: 2
            color: "#f4f4f4"
            border.color: "#4a6a94"
            Column {
                x: 4; y: 6; spacing: 4
                Repeater { model: 3; Rectangle { width: index == 2 ? 7 : 11; height: 1.5; color: "#4a6a94" } }
            }
        }
        Label {
            id: lblPrompt
            objectName: "lblPrompt"
            anchors { left: imgTop.right; leftMargin: 8; right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            text: "Enter your info"
            elide: Text.ElideRight
        }
        Rectangle { objectName: "Line1"; anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 1 } height: 1; color: palette.mid }
        Rectangle { objectName: "Line2"; anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: palette.light }
    }

    Item {
        id: pnlClient
        objectName: "pnlClient"
        anchors { left: parent.left; right: parent.right; top: pnlTop.bottom; bottom: pnlButtons.top }
    }

    Rectangle {
        id: pnlButtons
        objectName: "pnlButtons"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? 38 : 0
        color: palette.window
        Rectangle { objectName: "Line3"; anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: palette.mid }
        Rectangle { objectName: "Line4"; anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 1 } height: 1; color: palette.light }
        Row {
            id: pnlAlign
            objectName: "pnlAlign"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 6
            Button { id: btnOk; objectName: "btnOk"; text: "OK"; highlighted: true; width: 75; height: 25 }
            Button { id: btnCancel; objectName: "btnCancel"; text: "Cancel"; width: 75; height: 25 }
        }
    }
}
