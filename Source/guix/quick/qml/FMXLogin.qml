// The login form of the Quick family: one row per login parameter (a switch, an edit, an edit
// with a file button, or a drop-down list), the profile history under them, or the two entries of
// a new password. The rows come from the form as a list of {param, caption, kind, items, masked}.
import QtQuick
import QtQuick.Controls

FMXOptsBase {
    id: root
    width: 260
    property var rows: []

    Item {
        id: pnlLogin
        objectName: "pnlLogin"
        anchors.fill: parent
        visible: false

        Item {
            id: pnlControls
            objectName: "pnlControls"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 26 * root.rows.length
            Repeater {
                model: root.rows
                Item {
                    objectName: "pnl" + modelData.param
                    x: 3; y: 26 * index
                    width: pnlControls.width - 6; height: 26
                    Label { objectName: "lbl" + modelData.param; x: 3; y: 5; text: modelData.caption + ":" }
                    Switch {
                        objectName: modelData.kind === "switch" ? "edt" + modelData.param : ""
                        visible: modelData.kind === "switch"
                        x: 206; y: 2; width: 40; height: 20
                        padding: 0
                    }
                    TextField {
                        objectName: modelData.kind === "edit" || modelData.kind === "file" ? "edt" + modelData.param : ""
                        visible: modelData.kind === "edit" || modelData.kind === "file"
                        x: 80; y: 2; width: 166; height: 22
                        padding: 2
                        rightPadding: modelData.kind === "file" ? 24 : 2
                        echoMode: modelData.masked ? TextInput.Password : TextInput.Normal
                        // The file button: an image at the edit's right end.
                        Rectangle {
                            objectName: modelData.kind === "file" ? "btn" + modelData.param : ""
                            visible: modelData.kind === "file"
                            signal clicked()
                            anchors { right: parent.right; top: parent.top; bottom: parent.bottom; margins: 1 }
                            width: 22
                            color: fileArea.containsMouse ? palette.midlight : "transparent"
                            // A folder.
                            Rectangle { x: 4; y: 6; width: 14; height: 10; radius: 1; color: "#e8c25a"; border.color: "#a07d1c" }
                            Rectangle { x: 4; y: 4; width: 6; height: 3; radius: 1; color: "#e8c25a"; border.color: "#a07d1c" }
                            MouseArea { id: fileArea; anchors.fill: parent; hoverEnabled: true; onClicked: parent.clicked() }
                        }
                    }
                    ComboBox {
                        objectName: modelData.kind === "combo" ? "edt" + modelData.param : ""
                        visible: modelData.kind === "combo"
                        x: 80; y: 2; width: 166; height: 22
                        model: modelData.items
                    }
                }
            }
        }

        Item {
            id: pnlHistory
            objectName: "pnlHistory"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: visible ? 30 : 0
            Label { objectName: "Label1"; x: 6; anchors.verticalCenter: parent.verticalCenter; text: "Profile: " }
            ComboBox {
                id: cbxProfiles
                objectName: "cbxProfiles"
                x: 60; y: 4; width: parent.width - 96; height: 22
                model: []
            }
            // The delete button: shown disabled while no profile is chosen.
            Rectangle {
                id: imgDisabled
                objectName: "imgDisabled"
                x: parent.width - 30; y: 5; width: 20; height: 20
                visible: cbxProfiles.currentIndex < 0
                color: "transparent"
                Text { anchors.centerIn: parent; text: "\u2715"; color: palette.mid; font.bold: true }
            }
            Rectangle {
                id: imgEnabled
                objectName: "imgEnabled"
                signal clicked()
                x: parent.width - 30; y: 5; width: 20; height: 20
                visible: cbxProfiles.currentIndex >= 0
                radius: 3
                color: "transparent"
                border.width: deleteArea.containsMouse ? 1 : 0
                border.color: palette.shadow
                Text { anchors.centerIn: parent; text: "\u2715"; color: "#b02020"; font.bold: true }
                MouseArea { id: deleteArea; anchors.fill: parent; hoverEnabled: true; onClicked: imgEnabled.clicked() }
            }
        }
    }

    Item {
        id: pnlChngPwd
        objectName: "pnlChngPwd"
        anchors.fill: parent
        visible: false
        Label { objectName: "Label2"; x: 8; y: 9; text: "New Password:" }
        TextField {
            objectName: "edtNewPassword"
            x: 100; y: 4; width: 140; height: 24
            padding: 2
            echoMode: TextInput.Password
        }
        Label { objectName: "Label3"; x: 8; y: 37; text: "Confirm:" }
        TextField {
            objectName: "edtNewPassword2"
            x: 100; y: 32; width: 140; height: 24
            padding: 2
            echoMode: TextInput.Password
        }
    }
}
