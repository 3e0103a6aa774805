/*
 * Shows a bar above the page while the app is offline and lets the user ask for a retry.
 * WithOfflineBar listens to Api: offlineChanged leads to sync(), which passes on the state and
 * slides the bar open or shut, and probingChanged turns the refresh mark. OfflineBar paints
 * everything itself and hands a click or key press to its callback, here Api's retry().
 */
#include "shell/offline_bar.h"

#include "l10n/l10n.h"
#include "ui/tokens.h"

#include <QtCore/QPropertyAnimation>
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QVBoxLayout>

QString offlineBarText(const Offline& offline, const QDateTime& now, const QString& lang)
{
    const auto texts = lookupAppLocalizations(lang);
    if (!offline.since)
        return texts->offlineNoConnection();
    // Both times are made local first, so "the same day" means the user's calendar day. A loss at
    // 23:50 seen at 00:10 gets its date as well, though only twenty minutes have passed.
    const QDateTime since = offline.since->toLocalTime();
    const QDateTime local = now.toLocalTime();
    const QLocale locale(lang);
    const QString when = since.date() == local.date() ? locale.toString(since, QStringLiteral("HH:mm"))
                                                      : locale.toString(since, QStringLiteral("d MMM, HH:mm"));
    return texts->offlineDataFrom(when);
}

OfflineBar::OfflineBar(Offline offline, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent)
    , m_offline(std::move(offline))
    , m_onRetry(std::move(onRetry))
{
    setObjectName(QStringLiteral("offlineBar"));
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab, while a click retries without taking the focus and so draws no focus ring.
    setFocusPolicy(Qt::TabFocus);
    setMinimumHeight(44);
    // The text is painted, not held by a label, so assistive tools know it only through this name.
    // It has to be set again whenever the state or the language changes.
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void OfflineBar::setProbing(bool probing)
{
    if (m_probing == probing)
        return;
    m_probing = probing;
    // Made on first use and then kept. It runs without end at 900 ms a turn, so after 225 ms the
    // mark stands at 90 degrees.
    if (!m_spin) {
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(900);
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_turn = value.toReal();
            update();
        });
    }
    // Every change starts from the upright mark. With reduced motion it stays still, and only its
    // colour shows that a probe is running.
    m_turn = 0;
    if (m_probing && !AppMotion::reduced(this))
        m_spin->start();
    else
        m_spin->stop();
    // Needed for the colour change, as a stopped animation asks for no repaint.
    update();
}

void OfflineBar::setOffline(const Offline& offline)
{
    m_offline = offline;
    setAccessibleName(text());
    update();
}

QString OfflineBar::text() const
{
    // Worked out anew on each call, so a repaint after midnight adds the date.
    return offlineBarText(m_offline, QDateTime::currentDateTime(), textLanguage());
}

QSize OfflineBar::sizeHint() const
{
    // sync() takes this height as the open position of the slide, so a change here also moves the
    // animation's end.
    return { 320, 44 + 2 * AppSpace::sm };
}

void OfflineBar::paintEvent(QPaintEvent*)
{
    const AppTokens& tokens = TokensOf::tokens(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half of sm is left free above and below, so at the hinted height of 44 + 2 * sm the tile is
    // 44 + sm high.
    const QRectF tile = QRectF(rect()).adjusted(AppSpace::md, AppSpace::sm / 2.0, -AppSpace::md, -AppSpace::sm / 2.0);
    QPainterPath path;
    path.addRoundedRect(tile, AppRadii::md, AppRadii::md);
    p.fillPath(path, tokens.surfaceHigh);
    p.setPen(tokens.line);
    p.drawPath(path);

    // Leading cloud-off mark, trailing refresh mark: simple strokes in the muted colour.
    const qreal cy = tile.center().y();
    QPen pen(tokens.muted, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QRectF cloud(tile.left() + AppSpace::md, cy - 6, 18, 12);
    QPainterPath cloudPath;
    cloudPath.addRoundedRect(cloud, 6, 6);
    p.drawPath(cloudPath);
    p.drawLine(QPointF(cloud.left() - 1, cloud.top() - 3), QPointF(cloud.right() + 1, cloud.bottom() + 3));
    const QRectF refresh(tile.right() - AppSpace::md - 16, cy - 8, 16, 16);
    p.save();
    if (m_probing) {
        p.setPen(QPen(tokens.accentColor, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Turns the mark around its own centre: the origin moves there, rotates and moves back.
        // The save and restore around it keep the text below from being rotated too.
        p.translate(refresh.center());
        p.rotate(m_turn);
        p.translate(-refresh.center());
    }
    // Qt counts arcs in sixteenths of a degree: from 30 degrees, 300 degrees anticlockwise,
    // leaving a gap of 60 on the right.
    p.drawArc(refresh, 30 * 16, 300 * 16);
    p.drawLine(refresh.topRight() + QPointF(-2, 3), refresh.topRight() + QPointF(-2, -2));
    p.restore();

    QFont font = this->font();
    p.setFont(font);
    p.setPen(tokens.ink);
    // The 18 and 16 are the widths of the cloud and refresh marks above; change them together, or
    // the text runs into a mark.
    const QRectF textRect = tile.adjusted(AppSpace::md + 18 + AppSpace::sm, 0, -(AppSpace::md + 16 + AppSpace::sm), 0);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
    if (hasFocus()) {
        p.setPen(QPen(tokens.focus, 2));
        p.drawPath(path);
    }
}

void OfflineBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the bar before release does not count.
    if (rect().contains(event->position().toPoint()) && m_onRetry)
        m_onRetry();
}

void OfflineBar::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && m_onRetry) {
        m_onRetry();
        return;
    }
    // Other keys go on to the base class, so that they can still reach a parent.
    QWidget::keyPressEvent(event);
}

void OfflineBar::changeEvent(QEvent* event)
{
    // The painted text picks up the language by itself at the next paint; the stored name does
    // not.
    if (event->type() == QEvent::LanguageChange)
        setAccessibleName(text());
    QWidget::changeEvent(event);
}

WithOfflineBar::WithOfflineBar(QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
    , m_slot(new QWidget(this))
    , m_bar(new OfflineBar(
          Offline {}, [] { Api::instance().retry(); }, m_slot))
    , m_animation(new QPropertyAnimation(m_slot, "maximumHeight", this))
{
    setObjectName(QStringLiteral("withOfflineBar"));
    auto* slotLayout = new QVBoxLayout(m_slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(m_bar);
    // Starts shut. The slot's maximum height is what hides the bar, and the animation changes
    // nothing else.
    m_slot->setMaximumHeight(0);
    m_animation->setDuration(220);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_slot);
    // The page may come later through setPage(), for a caller that needs this widget as the page's
    // parent first.
    if (page)
        setPage(page);
    m_connection = connect(&Api::instance(), &Api::offlineChanged, this, &WithOfflineBar::sync);
    connect(&Api::instance(), &Api::probingChanged, m_bar, [this] { m_bar->setProbing(Api::instance().probing()); });
    // The signal tells only of later changes, so a state that is already offline is picked up
    // here.
    sync();
}

void WithOfflineBar::setPage(QWidget* page)
{
    m_page = page;
    // The cast relies on the constructor having installed its QVBoxLayout before this is called.
    // An earlier page is not taken out, so set one page per instance; its stretch gives it the
    // height the bar leaves.
    static_cast<QVBoxLayout*>(layout())->addWidget(page, 1);
}

void WithOfflineBar::sync()
{
    const auto& offline = Api::instance().offline();
    // Back online, the bar keeps its last text while it slides shut.
    if (offline)
        m_bar->setOffline(*offline);
    const int target = offline ? m_bar->sizeHint().height() : 0;
    m_slot->setVisible(true);
    m_animation->stop();
    if (AppMotion::reduced(this)) {
        m_slot->setMaximumHeight(target);
        return;
    }
    // Starts from the present height, so a change in mid-slide turns round without a jump: a bar
    // that is 30 high on its way open closes from 30.
    m_animation->setStartValue(m_slot->maximumHeight());
    m_animation->setEndValue(target);
    m_animation->start();
}
