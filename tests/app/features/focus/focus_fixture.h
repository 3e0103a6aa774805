/*
 * Gives each focus test a freshly reset controller, a clock it can move and default replies for
 * the focus routes, then puts the shared settings back. The controller, the text language and the
 * toast time scale are static state that outlives a test, so SetUp and TearDown have to mirror
 * each other. Helpers start a session, show a view in a window and read the store back from disk,
 * which lets a test check what was really saved.
 */
#pragma once
// A signed-in client in English with a fresh focus controller whose clock is pinned, a window to
// show the card in, and the focus routes of the fixture server answering.
#include "features/focus/focus.h"
#include "l10n/l10n.h"
#include "ui/overlays.h"
#include "ui/styled_text.h"

#include "support/signed_in.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtWidgets/QBoxLayout>

#include <memory>

namespace testsupport {

// 2025-03-03T23:06:07Z
inline constexpr qint64 kFocusT0 = 1741043167000;
inline constexpr qint64 kFocusMinute = 60000;

class FocusTestBase : public SignedInTest {
protected:
    void SetUp() override
    {
        SignedInTest::SetUp();
        m_language = textLanguage();
        setTextLanguage(QStringLiteral("en"));
        Toast::setTimeScale(0.05);
        FocusCtl::resetForTesting();
        // The lambda reads `now` at each call, so adding to the member moves the controller's time
        // at once. It holds `this`, which is why TearDown resets the controller before the fixture
        // goes away.
        FocusCtl::setClock([this] { return now; });
        server.on("GET", "/api/focus").reply(Reply::json(QJsonObject {}));
        server.on("POST", "/api/focus/start").reply(Reply::json(QJsonObject { { "started", true } }));
        server.on("POST", "/api/focus/cancel").reply(Reply::json(QJsonObject { { "cancelled", true } }));
        server.on("POST", "/api/focus/finish").reply(Reply::json(QJsonObject { { "finished", true } }));
    }
    void TearDown() override
    {
        // The window goes first, and settle() then carries out deletions it left pending, while
        // the controller and the signed-in client are still in place.
        window.reset();
        settle();
        FocusCtl::resetForTesting();
        Toast::setTimeScale(1);
        setTextLanguage(m_language);
        SignedInTest::TearDown();
    }

    // The window's layout takes ownership of the view, so the caller must not delete it. A second
    // call destroys the earlier window together with its view.
    template <typename T> T* mount(T* view, int width = 720)
    {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(view);
        // The stretch takes up the spare height below the view.
        column->addStretch(1);
        window->resize(width, 900);
        window->show();
        settle();
        return view;
    }

    static void settle()
    {
        QCoreApplication::processEvents();
        // processEvents() does not run deleteLater() requests made at this loop level, so they are
        // delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString toastText() const
    {
        Toast* shown = window ? currentToast(window.get()) : nullptr;
        return shown ? shown->textView()->text() : QString();
    }

    QJsonObject onDisk() const
    {
        QFile f(BrowserFocus::filePath());
        // A file that is missing or does not parse gives an empty object, so session() and queue()
        // then come back empty too.
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject {};
    }
    QJsonObject session() const { return onDisk().value("session").toObject(); }
    QJsonArray queue() const { return onDisk().value("queue").toArray(); }

    bool begin(const QString& title, int minutes = 25, QStringList spheres = {}, QList<QJsonObject> tasks = {})
    {
        return await(FocusCtl::start(title, minutes, spheres, tasks));
    }

    qint64 now = kFocusT0;
    std::unique_ptr<QWidget> window;

private:
    QString m_language;
};

} // namespace testsupport
