// The script progress form of the Quick family: the call stack of nested scripts (each entry
// under the one before), the progress bar with the sizes, the percentage and the errors, and the
// output lines. Cancel is the form's cancel, hide and close button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

FMXOptsBase {
    id: root
    width: 420
    height: 400
    property var callStack: []

    // A line at the end of the output.
    function addLine(AText) { outputLines.append({ "line": AText }) }
    function clearOutput() { outputLines.clear() }
    ListModel { id: outputLines }

    ColumnLayout {
        anchors { fill: parent; margins: 8 }
        spacing: 4
        Rectangle {
            id: pnlPrcLocation
            objectName: "pnlPrcLocation"
            Layout.fillWidth: true
            Layout.preferredHeight: 94
            visible: true
            border.color: palette.mid
            color: palette.base
            ListView {
                objectName: "tvPrcLocation"
                anchors { fill: parent; margins: 2 }
                clip: true
                interactive: false
                model: root.callStack
                currentIndex: count - 1
                delegate: Label {
                    x: 4 + 16 * index
                    text: modelData
                    color: ListView.isCurrentItem ? palette.highlightedText : palette.text
                    background: Rectangle { visible: parent.ListView.isCurrentItem; color: palette.highlight }
                }
            }
        }
        ProgressBar {
            objectName: "pbPrcMain"
            Layout.fillWidth: true
            from: 0; to: 1000
        }
        GridLayout {
            objectName: "pnlProgress"
            Layout.fillWidth: true
            columns: 4
            Label { text: "Total script size:" }
            Label { objectName: "lblTotalSize"; Layout.fillWidth: true }
            Label { text: "Total processed:" }
            Label { objectName: "lblTotalDone"; Layout.fillWidth: true }
            Label { text: "Total % done:" }
            Label { objectName: "lblTotalPctDone" }
            Label { text: "Total errors:" }
            Label { objectName: "lblTotalErrors" }
        }
        Rectangle {
            objectName: "pnlPrcOutput"
            Layout.fillWidth: true
            Layout.fillHeight: true
            border.color: palette.mid
            color: palette.base
            ListView {
                objectName: "lbPrcOutput"
                anchors { fill: parent; margins: 2 }
                clip: true
                model: outputLines
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                delegate: Label {
                    width: ListView.view.width
                    text: line
                    color: ListView.isCurrentItem ? palette.highlightedText : palette.text
                    background: Rectangle { visible: parent.ListView.isCurrentItem; color: palette.highlight }
                    MouseArea { anchors.fill: parent; onClicked: parent.ListView.view.currentIndex = index }
                }
            }
        }
    }
}
