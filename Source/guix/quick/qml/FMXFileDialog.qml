import QtQuick.Dialogs

FileDialog {}
