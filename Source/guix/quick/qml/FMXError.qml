// The error form of the Quick family: the message, and under it the details part with the item
// on display, the failing command with its parameters, and the exception object. The button
// strip holds Copy at the left, OK, and the details button in Cancel's place.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

FMXOptsBase {
    id: root
    width: 460
    height: 470
    property var params: []
    signal copyPressed()

    Shortcut { sequences: ["Ctrl+C", "Ctrl+Ins"]; onActivated: root.copyPressed() }

    Button {
        objectName: "btnCopy"
        parent: root.buttonStrip
        x: 8; width: 75; height: 25
        anchors.verticalCenter: parent.verticalCenter
        text: "Copy"
        focusPolicy: Qt.NoFocus
    }

    ScrollView {
        objectName: "scrMsg"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 8 }
        height: pnlAdvanced.visible ? parent.height - pnlAdvanced.height - 16 : parent.height - 16
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        TextArea { objectName: "memMsg"; readOnly: true; wrapMode: TextEdit.Wrap }
    }

    Item {
        id: pnlAdvanced
        objectName: "pnlAdvanced"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
        height: 260
        TabBar {
            id: pcAdvanced
            objectName: "pcAdvanced"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            TabButton { objectName: "tsError"; text: "Error"; width: implicitWidth }
            TabButton { objectName: "tsQuery"; text: "Query"; width: visible ? implicitWidth : 0; visible: root.queryVisible }
            TabButton { objectName: "tsOther"; text: "Other"; width: implicitWidth }
        }
        StackLayout {
            anchors { left: parent.left; right: parent.right; top: pcAdvanced.bottom; bottom: parent.bottom; topMargin: 4 }
            currentIndex: pcAdvanced.currentIndex
            GridLayout {
                columns: 4
                Label { text: "Advanced Error Information"; font.bold: true; Layout.columnSpan: 4 }
                Label { text: "Error code:" }
                TextField { objectName: "edtErrorCode"; readOnly: true; Layout.fillWidth: true }
                Label { text: "Error kind:" }
                TextField { objectName: "edtErrorKind"; readOnly: true; Layout.fillWidth: true }
                Label { text: "Mesage text:"; Layout.alignment: Qt.AlignTop }
                ScrollView {
                    Layout.columnSpan: 3; Layout.fillWidth: true; Layout.fillHeight: true
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    TextArea { objectName: "edtMessage"; readOnly: true; wrapMode: TextEdit.Wrap }
                }
                Label { text: "Server object:" }
                TextField { objectName: "edtServerObject"; readOnly: true; Layout.columnSpan: 3; Layout.fillWidth: true }
                Label { text: "Command text offset:" }
                TextField { objectName: "edtCommandTextOffset"; readOnly: true; Layout.fillWidth: true }
                Button { objectName: "btnPrior"; text: "<<"; Layout.alignment: Qt.AlignRight; focusPolicy: Qt.NoFocus }
                Button { objectName: "btnNext"; text: ">>"; focusPolicy: Qt.NoFocus }
            }
            ColumnLayout {
                Label { text: "Failed Command Information"; font.bold: true }
                Label { text: "Command text:" }
                ScrollView {
                    Layout.fillWidth: true; Layout.fillHeight: true
                    TextArea { objectName: "mmCommandText"; readOnly: true; font.family: "monospace" }
                }
                Label { text: "Command parameters:" }
                Rectangle {
                    Layout.fillWidth: true; Layout.fillHeight: true
                    border.color: palette.mid
                    color: palette.base
                    Row {
                        id: header
                        objectName: "hdrCommandParams"
                        x: 1; y: 1
                        Label { text: " Name"; width: 150; background: Rectangle { color: palette.button; border.color: palette.mid } }
                        Label { text: " Value"; width: 322; background: Rectangle { color: palette.button; border.color: palette.mid } }
                    }
                    ListView {
                        objectName: "lvCommandParams"
                        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom; margins: 1 }
                        clip: true
                        model: root.params
                        delegate: Row {
                            objectName: "LBReportStyle"
                            Label { objectName: "Name"; text: " " + modelData.name; width: 150; elide: Text.ElideRight }
                            Label { objectName: "Value"; text: " " + modelData.value; width: 322; elide: Text.ElideRight }
                        }
                    }
                }
            }
            GridLayout {
                columns: 2
                Label { text: "Exception Object Information"; font.bold: true; Layout.columnSpan: 2 }
                Label { text: "Exception class name:" }
                TextField { objectName: "edtClassName"; readOnly: true; Layout.fillWidth: true }
                Label { text: "Quonix error code:" }
                TextField { objectName: "edtQXCode"; readOnly: true; Layout.fillWidth: true }
                Label { text: "Quonix object name:" }
                TextField { objectName: "edtQXObjName"; readOnly: true; Layout.fillWidth: true }
                Item { Layout.fillHeight: true }
            }
        }
    }
    property bool queryVisible: true
}
