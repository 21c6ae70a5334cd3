import QtQuick 2.12

// A cover-flow carousel: the current cover full size in the middle and in front, the others
// smaller at the sides. Clicks go to functionCtrl.functionChanged(index).
Item {
    id: coverFlow
    property var model
    property int itemCount: 5
    property alias currentIndex: pathView.currentIndex

    function nextItem() { pathView.incrementCurrentIndex() }
    function preItem() { pathView.decrementCurrentIndex() }
    function toItem(index) {
        if (index <= itemCount && index !== pathView.currentIndex)
            pathView.currentIndex = index
    }

    PathView {
        id: pathView
        objectName: "pathView"
        anchors.fill: parent
        model: coverFlow.model
        delegate: coverDelegate
        pathItemCount: coverFlow.itemCount
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        currentIndex: coverFlow.itemCount / 2
        interactive: true

        path: Path {
            startX: 0
            startY: coverFlow.height / 3
            PathAttribute { name: "z"; value: 0 }
            PathAttribute { name: "scale"; value: 0.6 }
            PathLine { x: coverFlow.width * 0.5; y: coverFlow.height / 3 }
            PathAttribute { name: "z"; value: 100 }
            PathAttribute { name: "angle"; value: 0 }
            PathAttribute { name: "scale"; value: 1.0 }
            PathLine { x: coverFlow.width; y: coverFlow.height / 3 }
            PathAttribute { name: "z"; value: 0 }
            PathAttribute { name: "scale"; value: 0.6 }
            PathPercent { value: 1.0 }
        }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            propagateComposedEvents: true
            onPressed: mouse.accepted = false
            onReleased: mouse.accepted = false
            onClicked: {
                console.log("carousel clicked")
                mouse.accepted = false
            }
        }
    }

    Component {
        id: coverDelegate
        Item {
            id: cover
            objectName: "cover_" + name
            width: 210
            height: 274
            z: PathView.z === undefined ? 0 : PathView.z
            scale: PathView.scale === undefined ? 1 : PathView.scale
            // Which side of the middle the cover stands on: -1 left, 0 in front, 1 right.
            readonly property int side: {
                var offset = x + width / 2 - coverFlow.width / 2
                return Math.abs(offset) < 1 ? 0 : (offset < 0 ? -1 : 1)
            }

            Image {
                id: coverImage
                objectName: "image_" + name
                width: 210
                height: 274
                source: url
                // Where the cover art (src/img/icon_*Shadow2.svg) has its white card, ends its icon
                // circle and starts its "点击使用 ›" band, in the cover's coordinates.
                readonly property real cardLeft: 12
                readonly property real cardRight: 198
                readonly property real iconBottom: 162
                readonly property real actionTop: 226

                // Upload progress: a small spinner over the count, in the free strip of the cover
                // art between the icon circle and the "点击使用 ›" band. Laid out in the cover's
                // own coordinates, so it scales with the cover and clears the art at every position
                // of the carousel. On a side cover, which its neighbour nearer the middle partly
                // hides, it keeps to the card's outer edge, the part left in sight.
                Rectangle {
                    id: loadRec
                    objectName: "loadRec_" + name
                    visible: false
                    width: progress.width + 4
                    height: progress.height
                    x: cover.side < 0 ? coverImage.cardLeft + 6
                                      : cover.side > 0 ? coverImage.cardRight - 6 - width
                                                       : (parent.width - width) / 2
                    y: (coverImage.iconBottom + coverImage.actionTop - height) / 2
                    color: Qt.rgba(255, 255, 255, 0.1)

                    Column {
                        id: progress
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 2

                        Image {
                            id: spinner
                            objectName: "spinner_" + name
                            width: 20
                            height: 20
                            anchors.horizontalCenter: parent.horizontalCenter
                            source: "qrc:/img/loading2x.png"
                            sourceSize: Qt.size(58, 57)
                            fillMode: Image.PreserveAspectFit
                            smooth: true
                            RotationAnimation on rotation {
                                objectName: "spin_" + name
                                from: 0
                                to: 360
                                duration: 1500
                                loops: Animation.Infinite
                                // pageShown: the page hosting this QML is on screen.
                                running: loadRec.visible && pageShown
                            }
                        }

                        Row {
                            id: countRow
                            objectName: "countRow_" + name
                            anchors.horizontalCenter: parent.horizontalCenter
                            Text { text: qsTr("uploading ("); font.pixelSize: 12; color: "#333333" }
                            Text {
                                id: countText
                                objectName: "count_" + name
                                text: qsTr("0/0")
                                font.pixelSize: 12
                                color: "#DE6F6F"
                            }
                            Text { text: qsTr(")"); font.pixelSize: 12; color: "#333333" }
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        for (var i = 0; i < coverFlow.model.count; ++i) {
                            if (coverFlow.model.get(i).url == coverImage.source) {
                                functionCtrl.functionChanged(i)
                                break
                            }
                        }
                    }
                }

                Connections {
                    target: functionCtrl
                    function onTextChanged(url, text) {
                        if ((url === "file" && coverImage.source == "qrc:/img/icon_fileShadow2.png") ||
                                (url === "pic" && coverImage.source == "qrc:/img/icon_picShadow2.png")) {
                            countText.text = text
                            loadRec.visible = true
                        }
                    }
                    function onCloseLoading(type) {
                        if ((type === "file" && coverImage.source == "qrc:/img/icon_fileShadow2.png") ||
                                (type === "pic" && coverImage.source == "qrc:/img/icon_picShadow2.png")) {
                            countText.text = "0/0"
                            loadRec.visible = false
                        }
                    }
                    function onReset() {
                        pathView.currentIndex = 2
                    }
                }
            }
        }
    }
}
