// A question of the Quick prompts: the text, an optional line of input and one button per answer
// (named btn0, btn1, ... in the order given).
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    objectName: "frmRoot"
    width: Math.max(300, Math.min(560, lblText.implicitWidth + 32), rowButtons.implicitWidth + 24)
    height: lblText.height + (edtValue.visible ? edtValue.height + 10 : 0) + 70
    color: palette.window
    focus: true

    Keys.onEscapePressed: escapePressed()
    signal escapePressed()

    Label {
        id: lblText
        objectName: "lblText"
        x: 16; y: 14
        width: root.width - 32
        wrapMode: Text.WordWrap
    }
    TextField {
        id: edtValue
        objectName: "edtValue"
        x: 16; y: lblText.y + lblText.height + 10
        width: root.width - 32
        visible: false
        // Return answers with the first button.
        Keys.onReturnPressed: if (buttons.count > 0) buttons.itemAt(0).clicked()
    }
    Row {
        id: rowButtons
        objectName: "rowButtons"
        property var names: []
        anchors { right: parent.right; rightMargin: 12; bottom: parent.bottom; bottomMargin: 10 }
        spacing: 6
        Repeater {
            id: buttons
            model: rowButtons.names
            Button { objectName: "btn" + index; text: modelData; width: 75; height: 25 }
        }
    }
}
