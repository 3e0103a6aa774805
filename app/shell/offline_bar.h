#pragma once
#include "api.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QLabel;
class QVBoxLayout;
class QPropertyAnimation;

// The strip text: no connection, or the time of the oldest copy shown ("HH:mm" for today,
// "d MMM, HH:mm" for an earlier day) in the persona's language.
QString offlineBarText(const Offline& offline, const QDateTime& now, const QString& lang);

// The offline strip: one tap target that asks the client to retry.
class OfflineBar : public QWidget {
    Q_OBJECT
public:
    OfflineBar(Offline offline, std::function<void()> onRetry, QWidget* parent = nullptr);
    void setOffline(const Offline& offline);
    // While a retry asks the service, the refresh mark turns (or, with reduced motion, lights up).
    void setProbing(bool probing);
    bool probing() const { return m_probing; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Offline m_offline;
    std::function<void()> m_onRetry;
    bool m_probing = false;
    qreal m_turn = 0; // degrees
    class QVariantAnimation* m_spin = nullptr;
};

// The signed-in page with the offline strip above it while the client is offline.
class WithOfflineBar : public QWidget {
    Q_OBJECT
public:
    explicit WithOfflineBar(QWidget* page, QWidget* parent = nullptr);
    // Puts the page under the strip; made with this as its parent, it is not styled again.
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }
    OfflineBar* bar() const { return m_bar; }

private:
    void sync();

    QPointer<QWidget> m_page;
    QWidget* m_slot;
    OfflineBar* m_bar;
    QPropertyAnimation* m_animation;
    QMetaObject::Connection m_connection;
};
