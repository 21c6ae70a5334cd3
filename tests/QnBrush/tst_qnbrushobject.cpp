/*
 * Tests QnBrushObject, the overlay whose QnRemoteAdaptor turns local scene changes into board
 * actions, batches them per period and emits each batch through sendData. Wire parses every
 * emitted batch back into its actions, in order. settle queues a marker action and waits for it,
 * so that everything made before has gone out, then drops it. Most tests use a 20 ms period; the
 * teardown and batch-timer tests use long periods that hold batches back. Each test acts on the
 * view, scene, hooks or board methods and checks the action types and payloads, the view state and
 * the undo stack.
 */
#include "QnBrush/qnboard.pb.h"
#include "QnBrush/src/QnBrushObject.h"
#include "QnBrush/src/QnRemoteAdaptor.h"
#include "QnBrush/src/QnRemoteCore.h"
#include "platform/scene/DeVizCore.h"
#include "platform/scene/QnBoardWire.h"
#include "platform/scene/QnGraphicsItem.h"
#include "platform/scene/QnGraphicsScene.h"
#include "platform/scene/QnGraphicsView.h"

#include "tests/fixtures/ui/QnPenStroke.h"
#include <QGraphicsRectItem>
#include <QGuiApplication>
#include <QScreen>
#include <QUndoStack>
#include <QtTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Every action the overlay sent, in order, parsed back from its batches (GUI thread).
class Wire : public QObject
{
public:
    // raw keeps every batch as emitted, marker included; a batch that fails to parse only raises
    // unparsable.
    explicit Wire(QnBrushObject *board)
    {
        connect(board, &QnBrushObject::sendData, this, [this](QByteArray bytes) {
            raw.append(bytes);
            qnboard::Actions batch;
            if (!batch.ParseFromArray(bytes.constData(), bytes.size()))
                ++unparsable;
            for (const qnboard::OneAction &a : batch.data())
                actions.append(a);
        });
    }
    QList<int> types() const
    {
        QList<int> t;
        for (const auto &a : actions)
            t.append(a.actiontype());
        return t;
    }
    QList<qnboard::OneAction> ofType(int type) const
    {
        QList<qnboard::OneAction> out;
        for (const auto &a : actions)
            if (a.actiontype() == type)
                out.append(a);
        return out;
    }
    QList<QByteArray> raw;
    QList<qnboard::OneAction> actions;
    int unparsable = 0;
};

// Lets the adaptor's worker run a few periods, so that everything made so far has been sent.
void settle(QnBrushObject &board, Wire &wire)
{
    // Batches go out in order, so seeing marker type 99 means every earlier action was sent;
    // removing it keeps the tests' comparisons to their own actions.
    board.adaptor()->sendRemoteAction(QUuid(), 99, QJsonObject()); // a marker, sent last
    QTRY_VERIFY_WITH_TIMEOUT(!wire.ofType(99).isEmpty(), 10000);
    QList<qnboard::OneAction> kept;
    for (const auto &a : wire.actions)
        if (a.actiontype() != 99)
            kept.append(a);
    wire.actions = kept;
}

void stroke(QWidget *viewport, const QList<QPoint> &points)
{
    QnPenStroke::draw(viewport, points);
}

// Adding an item sends nothing by itself (clearSendsOneClearItems adds three and sees only
// ClearItems); its later changes do.
QnPathItem *addItem(QnGraphicsScene *scene, const QUuid &id = QUuid::createUuid())
{
    auto *item = new QnPathItem(id);
    QPainterPath path;
    path.addRect(0, 0, 20, 20);
    item->setPath(path);
    scene->addItem(item);
    return item;
}

} // namespace

class TestQnBrushObject : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void constructedState();
    void positionWithTranslation();
    void otherChangesSendNothing();
    void clearSendsOneClearItems();
    void selectModeSendsClearThenSelect();
    void undoRedoAlwaysSent();
    void penStrokeOnScaledView_data();
    void penStrokeOnScaledView();
    void deleteKeySendsDelete();
    void removeByIdIsNotEchoed();
    void viewDestroyedByNewParent();
    void teardownWithBatchPending();
    void penStrokeStartsTheBatchTimer();
    void receivedBatchIsDrawn();
};

void TestQnBrushObject::constructedState()
{
    // A 20 ms period lets settle finish well inside its 10 s wait.
    QnBrushObject board(nullptr, 20ms);
    QnGraphicsView *view = board.view();
    QVERIFY(view);
    QVERIFY(!view->isVisible());
    QCOMPARE(view->stylus(), int(QnBoardWire::SelectStylus));
    QCOMPARE(view->getBackColor().alpha(), 0);
    QVERIFY(view->isBackColor());
    QVERIFY(view->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY((view->windowFlags() & Qt::Tool) == Qt::Tool);
    // The overlay covers the whole first screen and stays on top as a tool window.
    QCOMPARE(view->geometry(), QGuiApplication::screens().at(0)->geometry());
    QVERIFY(board.adaptor()->isRunning());
    QVERIFY(board.penEngine()->isCanRemote());
    QCOMPARE(board.penEngine()->scene(), view->qnScene());
    QCOMPARE(board.hooks()->scene(), view->qnScene());

    // pen mode: background at alpha 10, stylus 0, and nothing sent
    Wire wire(&board);
    board.setPen(QColor(0, 0, 255), 5);
    QCOMPARE(view->stylus(), int(QnBoardWire::PenStylus));
    // Pen mode gives the transparent background alpha 10 and sends nothing.
    QCOMPARE(view->getBackColor(), QColor(0, 0, 0, 10));
    QCOMPARE(board.penEngine()->penColor(), QColor(0, 0, 255));
    QCOMPARE(board.penEngine()->penWidth(), 5);
    settle(board, wire);
    QVERIFY(wire.actions.isEmpty());
}

void TestQnBrushObject::positionWithTranslation()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    QnPathItem *item = addItem(board.view()->qnScene());
    // Two changes, the transform and then the position, give two Move actions.
    item->setTransform(QTransform::fromTranslate(5, -5));
    item->setPos(10, 20);
    settle(board, wire);
    const QList<qnboard::OneAction> moves = wire.ofType(QnBoardWire::Move);
    QCOMPARE(moves.size(), 2); // one per notification, not merged
    const qnboard::MoveData &last = moves.last().movedata();
    // The reported position adds the translation to the position: 10 + 5 = 15 and 20 - 5 = 15.
    QCOMPARE(last.x(), 15.0);
    QCOMPARE(last.y(), 15.0);
    QCOMPARE(QString::fromStdString(last.uuid()), item->uuid().toString(QUuid::WithoutBraces));
    // a rotation is not carried: only the translation counts
    item->setTransform(QTransform::fromTranslate(5, -5).rotate(30));
    settle(board, wire);
    QCOMPARE(wire.ofType(QnBoardWire::Move).size(), 3);
    QCOMPARE(wire.ofType(QnBoardWire::Move).last().movedata().x(), 15.0);
}

void TestQnBrushObject::otherChangesSendNothing()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    QnGraphicsScene *scene = board.view()->qnScene();
    QnPathItem *item = addItem(scene);
    // Selection, visibility and z value changes send nothing.
    item->setSelected(true);
    item->setVisible(false);
    item->setZValue(3);
    // an item that is a scene item but not a board item (no id) moves unreported
    auto *plain = new QnSceneItem<QGraphicsRectItem>();
    scene->addItem(plain);
    plain->setPos(4, 4);
    // and the hook ignores a non-board item whatever the change
    QGraphicsRectItem loose;
    // Called directly on the hooks with an item that never was in a board scene.
    board.hooks()->itemChanged(&loose, QGraphicsItem::ItemPositionHasChanged, QVariant());
    board.hooks()->remoteRemoveItem(&loose);
    settle(board, wire);
    QVERIFY2(wire.actions.isEmpty(), qPrintable(QString::number(wire.actions.size())));
}

void TestQnBrushObject::clearSendsOneClearItems()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    QnGraphicsScene *scene = board.view()->qnScene();
    for (int i = 0; i < 3; ++i)
        addItem(scene);
    // Clearing three items sends one ClearItems with an empty JSON object, not one action per
    // item.
    scene->clearScene(false);
    settle(board, wire);
    QCOMPARE(wire.types(), QList<int>{QnBoardWire::ClearItems});
    QCOMPARE(wire.actions.first().data(), std::string("{}"));
    QVERIFY(scene->getFastAccessItems().isEmpty());

    // resetSceneState is the same clear, reported the same way
    addItem(scene);
    board.resetSceneState();
    settle(board, wire);
    // wire.actions keeps earlier actions, so the second clear appears after the first.
    QCOMPARE(wire.types(), (QList<int>{QnBoardWire::ClearItems, QnBoardWire::ClearItems}));
}

void TestQnBrushObject::selectModeSendsClearThenSelect()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    board.setPen(Qt::red, 5);
    addItem(board.view()->qnScene());
    board.setSelectMode();
    settle(board, wire);
    // Leaving pen mode for select mode first clears the drawn items, then sends Select.
    QCOMPARE(wire.types(), (QList<int>{QnBoardWire::ClearItems, QnBoardWire::Select}));
    const qnboard::OneAction &select = wire.actions.last();
    QCOMPARE(select.data(), std::string("{}"));
    QCOMPARE(board.view()->stylus(), int(QnBoardWire::SelectStylus));
    QCOMPARE(board.view()->getBackColor(), QColor(0, 0, 0, 0));
    // clearUndo leaves neither undo commands nor off-board items.
    board.clearUndo();
    QCOMPARE(board.view()->qnScene()->undoStack()->count(), 0);
    QCOMPARE(board.view()->qnScene()->offBoardCount(), 0);
}

void TestQnBrushObject::undoRedoAlwaysSent()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    QCOMPARE(board.view()->qnScene()->undoStack()->count(), 0);
    // Undo and redo on an empty stack are still sent.
    board.undo();
    board.redo();
    settle(board, wire);
    QCOMPARE(wire.types(), (QList<int>{QnBoardWire::Undo, QnBoardWire::Redo}));
    for (const auto &a : wire.actions) {
        QCOMPARE(a.data(), std::string("{}"));
        // The empty payload sits in the data case of the oneof.
        QCOMPARE(a.test_oneof_case(), qnboard::OneAction::kData);
    }
}

void TestQnBrushObject::penStrokeOnScaledView_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("unscaled") << 1.0;
    QTest::newRow("scaled 2x") << 2.0;
    QTest::newRow("scaled 0.5x") << 0.5;
}

void TestQnBrushObject::penStrokeOnScaledView()
{
    QFETCH(double, scale);
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    // as the desktop-sync window does it: re-parented into the picture widget, laid out, shown
    QWidget picture;
    picture.resize(640, 360);
    QnGraphicsView *view = board.view();
    // Clearing Qt::Window from the flags makes the view a child widget of picture.
    view->setParent(&picture, view->windowFlags() & ~Qt::Window);
    view->setGeometry(0, 0, 640, 360);
    picture.show();
    view->show();
    // These sizes travel as vwidth and vheight in each Pen action.
    board.setViewSize(640, 360);
    board.setPen(QColor(0, 128, 0), 5);
    view->setTransform(QTransform::fromScale(scale, scale));

    const QList<QPointF> scenePoints{{100, 80}, {140, 100}, {180, 90}};
    QList<QPoint> points;
    // The stroke goes through viewport points mapped from fixed scene points, so every scale
    // expects the same scene coordinates.
    for (const QPointF &p : scenePoints)
        points.append(view->mapFromScene(p));
    stroke(view->viewport(), points);
    settle(board, wire);

    const QList<qnboard::OneAction> pens = wire.ofType(QnBoardWire::Pen);
    // Press, two moves and release give four Pen actions with mouse types 0, 1, 1, 2; the release
    // is at the last point, hence index min(i, 2).
    QCOMPARE(pens.size(), 4);
    QCOMPARE(wire.actions.size(), 4);
    auto *item = dynamic_cast<QnPathItem *>(view->qnScene()->getFastAccessItems().value(0));
    QVERIFY(item);
    // Mapping to the viewport rounds to whole pixels: at scale 0.5 a pixel spans 2 scene units, so
    // the tolerance is 2; at 1 and 2 it is 1.
    const double tolerance = 1.0 / std::min(scale, 1.0);
    const QList<int> mouseTypes{0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        const qnboard::OneAction &a = pens.at(i);
        QCOMPARE(a.vwidth(), 640);
        QCOMPARE(a.vheight(), 360);
        const qnboard::PenData &pen = a.pendata();
        QCOMPARE(pen.mousetype(), mouseTypes.at(i));
        const QPointF target = scenePoints.at(std::min(i, 2));
        QVERIFY2(qAbs(pen.x() - target.x()) <= tolerance && qAbs(pen.y() - target.y()) <= tolerance,
                 qPrintable(QStringLiteral("%1,%2").arg(pen.x()).arg(pen.y())));
        QCOMPARE(pen.width(), 5.0);
        QCOMPARE(pen.id(), 0);
        // The colour is written alpha first: QColor(0, 128, 0) becomes "#ff008000".
        QCOMPARE(pen.color(), std::string("#ff008000"));
        QCOMPARE(QString::fromStdString(pen.uuid()), item->uuid().toString(QUuid::WithoutBraces));
        QVERIFY(pen.pen());
    }
    // one stroke, one undo command; undo takes it off and still tells the receiver
    QCOMPARE(view->qnScene()->undoStack()->count(), 1);
    // Undoing the stroke's one command removes its item and still sends Undo.
    board.undo();
    QVERIFY(view->qnScene()->getFastAccessItems().isEmpty());
    settle(board, wire);
    QCOMPARE(wire.types().last(), int(QnBoardWire::Undo));
    // Without this, destroying picture would also destroy the view, as viewDestroyedByNewParent
    // shows.
    view->setParent(nullptr); // back to the overlay's ownership before the picture goes
}

void TestQnBrushObject::deleteKeySendsDelete()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    board.view()->resize(300, 200);
    board.view()->show();
    QnPathItem *item = addItem(board.view()->qnScene());
    const QUuid id = item->uuid();
    item->setSelected(true);
    // The view must be shown to take the key press; the selected item is deleted and sent by its
    // id.
    QTest::keyClick(board.view(), Qt::Key_Delete);
    settle(board, wire);
    QCOMPARE(wire.types(), QList<int>{QnBoardWire::Delete});
    QCOMPARE(QString::fromStdString(wire.actions.first().deletedata().uuid()),
             id.toString(QUuid::WithoutBraces));
}

void TestQnBrushObject::removeByIdIsNotEchoed()
{
    QnBrushObject board(nullptr, 20ms);
    Wire wire(&board);
    QnGraphicsScene *scene = board.view()->qnScene();
    const QUuid shared = QUuid::createUuid();
    addItem(scene, shared);
    // Two items share one id, so removing by that id must remove both.
    addItem(scene, shared);
    QnPathItem *other = addItem(scene);
    board.hooks()->removeItem(shared);
    QCOMPARE(scene->getFastAccessItems(), QList<QGraphicsItem *>{other}); // every match goes
    // Removal by id is local: nothing counts as removed by the remote side and nothing is sent.
    QCOMPARE(board.hooks()->removedByRemoteCount(), 0);
    settle(board, wire);
    QVERIFY(wire.actions.isEmpty());
}

void TestQnBrushObject::viewDestroyedByNewParent()
{
    auto board = std::make_unique<QnBrushObject>(nullptr, 20ms);
    Wire wire(board.get());
    auto picture = std::make_unique<QWidget>();
    board->view()->setParent(picture.get());
    addItem(board->view()->qnScene());
    // The view is now a child of picture and is destroyed with it; the board's pointers read null
    // afterwards.
    picture.reset(); // the view, its scene and the pen engine go with the picture
    QCOMPARE(board->view(), nullptr);
    QCOMPARE(board->penEngine(), nullptr);
    QCOMPARE(board->hooks()->scene(), nullptr);
    // every operation still works on what is left; Select, Undo and Redo are still sent
    board->setPen(Qt::red, 5);
    board->resetSceneState();
    board->setSelectMode();
    board->undo();
    board->redo();
    board->clearUndo();
    board->setViewSize(10, 10);
    settle(*board, wire);
    // Without a scene only Select, Undo and Redo reach the wire; the other calls send nothing and
    // must not crash.
    QCOMPARE(wire.types(), (QList<int>{QnBoardWire::Select, QnBoardWire::Undo, QnBoardWire::Redo}));
    board.reset();
}

void TestQnBrushObject::teardownWithBatchPending()
{
    // A period that never ends: every action below is still pending when the overlay goes.
    auto board = std::make_unique<QnBrushObject>(nullptr, 60000ms);
    Wire wire(board.get());
    QnGraphicsView *view = board->view();
    view->resize(300, 200);
    view->show();
    board->setPen(Qt::red, 5);
    stroke(view->viewport(), {QPoint(10, 10), QPoint(20, 20), QPoint(30, 10)});
    // A press without release leaves a stroke open when the board goes.
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50)); // stroke in progress
    board->undo();
    board->setSelectMode();
    board.reset();
    // Delivers any batch queued before destruction; none may arrive.
    QCoreApplication::processEvents();
    QVERIFY(wire.raw.isEmpty());
}

void TestQnBrushObject::penStrokeStartsTheBatchTimer()
{
    // A period longer than the test: the batch timer runs from the stroke's first action on.
    QnBrushObject board(nullptr, 600000ms);
    QnGraphicsView *view = board.view();
    view->resize(300, 200);
    view->show();
    board.setPen(Qt::red, 5);
    // Waits until the timer is idle; setPen sends nothing, so it stays off.
    QTRY_VERIFY_WITH_TIMEOUT(!board.adaptor()->isBatchTimerActive(), 10000);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // The press's first Pen action starts the period timer.
    QTRY_VERIFY_WITH_TIMEOUT(board.adaptor()->isBatchTimerActive(), 10000);
    // Releasing closes the stroke before the board is destroyed.
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
}

void TestQnBrushObject::receivedBatchIsDrawn()
{
    QnBrushObject sender(nullptr, 20ms);
    Wire wire(&sender);
    QnGraphicsView *view = sender.view();
    view->resize(400, 300);
    view->show();
    // The receiver scales incoming strokes by its own view against this 400 x 300.
    sender.setViewSize(400, 300);
    sender.setPen(QColor(255, 0, 0), 4);
    stroke(view->viewport(), {QPoint(10, 10), QPoint(100, 50), QPoint(200, 100)});
    settle(sender, wire);
    QVERIFY(!wire.raw.isEmpty());

    // a board twice the size draws the same stroke, scaled, with the same id, and sends nothing back
    QnBrushObject receiver(nullptr, 20ms);
    Wire echo(&receiver);
    receiver.view()->resize(800, 600);
    for (const QByteArray &bytes : wire.raw)
        receiver.receiveData(bytes);
    // Bytes that do not form a valid batch must add no item.
    receiver.receiveData(QByteArray("\x0a\x05\x08", 3)); // garbage is ignored
    const QList<QGraphicsItem *> items = receiver.view()->qnScene()->getFastAccessItems();
    QCOMPARE(items.size(), 1);
    auto *drawn = dynamic_cast<QnPathItem *>(items.first());
    auto *original = dynamic_cast<QnPathItem *>(view->qnScene()->getFastAccessItems().first());
    QCOMPARE(drawn->uuid(), original->uuid());
    // The receiver is twice the sender's size, so the stroke's right end at x 200 is drawn near
    // 400, within 2 for the pen's width.
    QVERIFY(qAbs(drawn->path().boundingRect().right() - 400.0) <= 2.0);
    // The pen width scales too: 4 becomes 8.
    QCOMPARE(drawn->pen().widthF(), 8.0);
    settle(receiver, echo);
    // Drawing received actions sends nothing back.
    QVERIFY(echo.actions.isEmpty());
}

// Creates the application object the views need, then runs every test slot in order.
QTEST_MAIN(TestQnBrushObject)
#include "tst_qnbrushobject.moc"
