// The "working" form of the Quick family: borderless and see-through, a rounded frame on a
// half-transparent panel with a busy indicator, the title, the prompt and Cancel.
import QtQuick
import QtQuick.Controls

FMXOptsBase {
    id: root
    width: 263
    height: 155
    color: "transparent"

    Rectangle {
        objectName: "pnlBack"
        anchors.fill: parent
        color: palette.window
        opacity: 0.6
        radius: 15
    }
    Rectangle {
        objectName: "rctFrame"
        anchors.fill: parent
        color: "transparent"
        radius: 15
        border.width: 5
        border.color: palette.highlight
        BusyIndicator {
            objectName: "aniBusy"
            x: 18; y: 38; width: 48; height: 48
            running: root.visible
        }
        Label {
            objectName: "lblTitle"
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 14 }
            horizontalAlignment: Text.AlignHCenter
            font.pointSize: 14
            font.bold: true
            text: "Quonix Working"
        }
        Label {
            objectName: "lblText"
            x: 76; y: 46
            width: parent.width - 90
            wrapMode: Text.WordWrap
            text: "Please wait, application is busy..."
        }
        Button {
            objectName: "btnCancel2"
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 14 }
            width: 90
            text: "Cancel"
        }
    }
}
