/*
 * Plays one media source in a tile and shows its state on top of the picture. Frames come in two
 * ways: from the QMediaPlayer through the video surface into the view, or as I420 buffers pushed
 * through setYuvData. The player is made lazily by ensurePlayer, so every player-driven path first
 * checks m_player. The progress bar, the corner buttons and remote JSON commands
 * (setMediaChangedData) all act on that one player, and their results go out as signals keyed by
 * m_userId. layoutChildren places every child from the current size, the media type and the bar
 * flag, so it runs again whenever any of these changes.
 */
#include "client/ui/media/QnVideoItem.h"

#include "client/ui/QnLoadingWidget.h"
#include "client/ui/internal/QnUiLog.h"
#include "client/ui/media/QnVideoMedia.h"
#include "client/ui/media/QnVideoProgressBar.h"
#include "client/ui/media/QnVideoSurface.h"

#include <QAudioDeviceInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int kBarHeight = 40;
constexpr int kFloatingBarLift = 90;
constexpr int kLoadingSize = 60;
constexpr int kLogCap = 256;
} // namespace

QnVideoItem::QnVideoItem(const QString &userId, QWidget *parent)
    : QWidget(parent)
    , m_userId(userId)
    , m_surface(new QnVideoSurface(this))
    , m_view(new QnVideoView(this))
    , m_loading(new QnLoadingWidget(this))
    , m_statusLabel(new QLabel(this))
    , m_speedLabel(new QLabel(this))
    , m_quitButton(new QPushButton(this))
    , m_fullButton(new QPushButton(this))
    , m_menuButton(new QPushButton(this))
    , m_bar(new QnVideoProgressBar(this))
{
    setObjectName(QStringLiteral("QnVideoItem"));
    setMinimumSize(160, 120);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_speedLabel->setObjectName(QStringLiteral("speedLabel"));
    // Plain text keeps status and speed strings from being read as rich text.
    for (QLabel *label : {m_statusLabel, m_speedLabel}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:13px;background:transparent;"));
        label->hide();
    }
    m_loading->hide();
    // The full-screen button has no glyph text; its icon is set just below instead.
    const struct
    {
        QPushButton *button;
        const char *name;
        QString glyph;
        QString tip;
    } buttons[] = {
        {m_quitButton, "quitButton", QStringLiteral("\u2715"), tr("Close")},
        {m_fullButton, "fullButton", QString(), tr("Full screen")},
        {m_menuButton, "menuButton", QStringLiteral("\u2630"), tr("Controls")},
    };
    m_fullButton->setIcon(qnVideoGlyphIcon(QStringLiteral("full")));
    m_fullButton->setIconSize(QSize(16, 16));
    for (const auto &b : buttons) {
        b.button->setObjectName(QLatin1String(b.name));
        b.button->setText(b.glyph);
        b.button->setToolTip(b.tip);
        b.button->setFixedSize(28, 28);
        b.button->setCursor(Qt::PointingHandCursor);
        b.button->setStyleSheet(
            QStringLiteral("QPushButton{color:#FFFFFF;background:rgba(0,0,0,120);border:none;"
                           "border-radius:14px;font-size:14px;}"
                           "QPushButton:pressed{color:#DE6F6F;}"));
    }
    connect(m_quitButton, &QPushButton::clicked, this, &QnVideoItem::on_quitButton_clicked);
    connect(m_fullButton, &QPushButton::clicked, this, &QnVideoItem::on_fullButton_clicked);
    connect(m_menuButton, &QPushButton::clicked, this, &QnVideoItem::on_menuButton_clicked);
    // Surface frames go straight to the view, so player output needs no code in this class.
    connect(m_surface, &QnVideoSurface::frameReady, m_view, &QnVideoView::setFrame);

    // The bar can send play or pause before any media has been set; with no player yet the request
    // is dropped.
    connect(m_bar, &QnVideoProgressBar::playStatus, this, [this](bool play) {
        if (!m_player)
            return;
        if (play)
            m_player->play();
        else
            m_player->pause();
    });
    // The cast to qint64 comes before the multiply so a long position cannot overflow int: a
    // slider value of 90 with a time unit of 1000 gives a seek to 90000 ms.
    auto seekToSlider = [this] {
        if (m_player)
            m_player->setPosition(qint64(m_bar->slider()->value()) * m_bar->timeUnit());
    };
    connect(m_bar, &QnVideoProgressBar::sliderRelease, this, seekToSlider);
    // Moves made while the handle is held wait for sliderRelease; moves made without holding it,
    // such as from a key or a click, seek at once.
    connect(m_bar, &QnVideoProgressBar::sliderMoved, this, [this, seekToSlider](int) {
        if (!m_bar->slider()->isSliderDown())
            seekToSlider();
    });
    connect(m_bar, &QnVideoProgressBar::volumeSliderMoved, this, &QnVideoItem::applyVolume);
    layoutChildren();
}

// The player is a child of this widget and is deleted with it; stopping it first ends playback
// before the surface and view go.
QnVideoItem::~QnVideoItem()
{
    if (m_player)
        m_player->stop();
}

QString QnVideoItem::statusText() const
{
    return m_statusLabel->text();
}

QString QnVideoItem::speedText() const
{
    return m_speedLabel->text();
}

// The bar's geometry depends on the media type, so a change lays the children out again.
void QnVideoItem::setMediaType(int type)
{
    m_mediaType = type;
    layoutChildren();
}

void QnVideoItem::setBarVisible(bool visible)
{
    m_barVisible = visible;
    m_bar->setVisible(visible);
}

void QnVideoItem::ensurePlayer()
{
    if (m_player)
        return;
    // The player is only made here and is kept from then on. It starts with the bar's current
    // volume, so the first sound matches the slider.
    m_player = new QMediaPlayer(this, QMediaPlayer::VideoSurface);
    m_player->setVideoOutput(m_surface);
    m_player->setVolume(QnVideoMedia::playerVolume(m_bar->volumeBar()->value()));
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QnVideoItem::onMediaStatusChanged);
    // Position and duration drive the bar, and state changes keep its play button in step with the
    // player.
    connect(m_player, &QMediaPlayer::positionChanged, m_bar, &QnVideoProgressBar::setPosition);
    connect(m_player, &QMediaPlayer::durationChanged, m_bar, &QnVideoProgressBar::setDuration);
    connect(m_player, &QMediaPlayer::stateChanged, this,
            [this](QMediaPlayer::State state) { m_bar->setPlaying(state == QMediaPlayer::PlayingState); });
}

void QnVideoItem::applyVolume(int sliderValue)
{
    if (m_player)
        m_player->setVolume(QnVideoMedia::playerVolume(sliderValue));
}

void QnVideoItem::setYuvData(const QByteArray &data, int width, int height)
{
    // A null image means the buffer was too small or the size out of range; the frame is dropped
    // and the view keeps the last picture.
    const QImage image = QnVideoMedia::i420ToImage(data, width, height);
    if (image.isNull()) {
        qCWarning(lcUi) << "setYuvData: dropped a frame of" << data.size() << "bytes for" << width << "x"
                        << height;
        return;
    }
    m_view->setFrame(image);
}

void QnVideoItem::setCursorType(int cursor)
{
    // Values outside Qt's cursor shapes are ignored, leaving the current cursor unchanged.
    if (cursor >= Qt::ArrowCursor && cursor <= Qt::LastCursor)
        setCursor(Qt::CursorShape(cursor));
}

void QnVideoItem::setPlayVideo(const QString &videoPath)
{
    // Overlays left from the last media are cleared, and the old media is stopped before new media
    // is loaded.
    m_loading->stop();
    m_loading->hide();
    m_statusLabel->hide();
    m_speedLabel->hide();
    if (m_player)
        m_player->stop();
    ensurePlayer();
    m_mediaPath = videoPath;
    const QUrl url = QUrl(videoPath).scheme().size() > 1 ? QUrl(videoPath) : QUrl::fromLocalFile(videoPath);
    m_player->setMedia(url);
    raise();
    show();
}

void QnVideoItem::on_quitButton_clicked()
{
    // The report reads the bar before stopping: stopping rewinds it and unchecks the button.
    const QByteArray report =
        QnVideoMedia::stopReport(m_bar->buttonState(), m_bar->playTime(), m_bar->totalTime());
    // Listeners hear of the disconnect before the player stops; the stop report follows
    // afterwards.
    emit disconnectItem(m_userId);
    if (m_player)
        m_player->stop();
    emit stopMedia(m_userId, report);
}

void QnVideoItem::on_fullButton_clicked()
{
    // The tile does not resize itself; whoever receives fullItem decides the new geometry.
    m_full = !m_full;
    emit fullItem(m_userId, m_full);
}

void QnVideoItem::on_menuButton_clicked()
{
    setBarVisible(!m_barVisible);
}

void QnVideoItem::onMediaStatusChanged()
{
    auto *player = qobject_cast<QMediaPlayer *>(sender());
    if (!player) {
        qCWarning(lcUi) << "invalid sender() ";
        return;
    }
    // Statuses with no text, such as end of media, leave the label as it was. The label is hidden
    // once media is loaded or buffered.
    const QMediaPlayer::MediaStatus status = player->mediaStatus();
    const QString text = QnVideoMedia::mediaStatusText(status);
    if (!text.isEmpty()) {
        m_statusLabel->setText(text);
        m_statusLabel->setVisible(status != QMediaPlayer::BufferedMedia &&
                                  status != QMediaPlayer::LoadedMedia);
    }
    switch (status) {
    case QMediaPlayer::LoadedMedia:
        m_loading->hide();
        break;
    case QMediaPlayer::BufferingMedia:
        // The layout runs first so the spinner is centred on the current size before it is shown.
        layoutChildren();
        m_loading->show();
        m_loading->raise();
        if (!m_loading->isRunning())
            m_loading->start();
        break;
    case QMediaPlayer::BufferedMedia:
        m_loading->hide();
        m_loading->stop();
        break;
    default:
        break;
    }
}

void QnVideoItem::onBufferProgress(double value)
{
    // The method only acts when it is reached through a signal; a direct call has no sender and is
    // refused.
    if (!sender()) {
        qCWarning(lcUi) << "invalid sender() ";
        return;
    }
    m_speedLabel->setText(QnVideoMedia::bufferSpeedText(value));
    m_speedLabel->show();
}

void QnVideoItem::updateRect()
{
    // When media is set and the bar is shown, the view is sized to the whole tile again 200 ms
    // later. Because the timer is bound to this widget, it does not fire after the tile is
    // destroyed.
    if (!m_mediaPath.isEmpty() && m_barVisible)
        QTimer::singleShot(200, this, [this] { m_view->setGeometry(rect()); });
    layoutChildren();
    emit rectChanged();
}

bool QnVideoItem::setMediaChangedData(const QByteArray &data)
{
    // The log shows at most the first 256 bytes of the command.
    qCInfo(lcUi) << "setMediaChangedData======================" << data.left(kLogCap);
    // False means nothing was done: there is no player yet, or the bytes are not a valid command.
    if (!m_player)
        return false;
    const auto command = QnVideoMedia::parseCommand(data);
    if (!command)
        return false;
    using namespace QnVideoMedia;
    switch (command->type) {
    case CommandPlay:
        m_player->play();
        m_bar->setPlaying(true);
        emit playMedia();
        break;
    case CommandPause:
        m_player->pause();
        m_bar->setPlaying(false);
        break;
    case CommandStop:
        m_player->stop();
        // A remote stop emits only disconnectItem; unlike the close button, it sends no stopMedia
        // report.
        emit disconnectItem(m_userId);
        break;
    case CommandVolumeDown:
    case CommandVolumeUp: {
        // Each step moves the slider by 5. For example, 98 with volume up stays at 98, and 3 with
        // volume down becomes 0.
        const int next = volumeStep(m_bar->volumeBar()->value(), command->type == CommandVolumeUp ? 5 : -5);
        m_bar->volumeBar()->setValue(next);
        applyVolume(next);
        break;
    }
    case CommandSeek:
        m_player->setPosition(seekPosition(command->playtime));
        break;
    case CommandPlayPause:
        // The player gets play and then pause straight away, so it ends up paused and the bar
        // shows not playing.
        m_player->play();
        m_player->pause();
        m_bar->setPlaying(false);
        break;
    default:
        return false;
    }
    return true;
}

bool QnVideoItem::availableAudioEquipment()
{
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (const QAudioDeviceInfo &device : devices)
        qCInfo(lcUi) << "audio output:" << device.deviceName().left(kLogCap);
    qCInfo(lcUi) << "availableAudioEquipment======================" << devices.size();
    // Found devices are logged, and the result is true whatever their count, including zero.
    return true;
}

void QnVideoItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void QnVideoItem::layoutChildren()
{
    const int w = width();
    const int h = height();
    m_view->setGeometry(rect());
    // The spinner is centred, and the status and speed labels sit just below it.
    m_loading->setGeometry((w - kLoadingSize) / 2, (h - kLoadingSize) / 2, kLoadingSize, kLoadingSize);
    m_statusLabel->setGeometry(0, h / 2 + kLoadingSize / 2 + 4, w, 24);
    m_speedLabel->setGeometry(0, h / 2 + kLoadingSize / 2 + 28, w, 20);
    // Buttons are placed right to left from an 8 px margin with 6 px gaps, each 28 px wide. At
    // width 400 the quit button lands at x 364, full screen at 330 and the menu button at 296.
    int x = w - 8;
    for (QPushButton *button : {m_quitButton, m_fullButton, m_menuButton}) {
        x -= button->width();
        button->move(x, 8);
        x -= 6;
    }
    // At 400x300 a floating bar is (100, 210, 200, 40); the other kinds get (8, 252, 384, 40).
    if (m_mediaType == kMediaKindFloatingBarA || m_mediaType == kMediaKindFloatingBarB)
        m_bar->setGeometry(w / 4, h - kFloatingBarLift, w / 2, kBarHeight);
    else
        m_bar->setGeometry(8, h - kBarHeight - 8, std::max(0, w - 16), kBarHeight);
    // Here the bar is only shown for the floating kinds; for the others only setBarVisible changes
    // its visibility.
    if (m_barVisible && (m_mediaType == kMediaKindFloatingBarA || m_mediaType == kMediaKindFloatingBarB))
        m_bar->show();
    // Raising the bar and then the buttons keeps them above the view and the spinner.
    m_bar->raise();
    for (QPushButton *button : {m_quitButton, m_fullButton, m_menuButton})
        button->raise();
}
