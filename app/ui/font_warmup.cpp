#include "ui/font_warmup.h"

#include "ui/frame_mark.h"
#include "ui/icons.h"
#include "ui/tokens.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>

#include <array>

namespace {

struct Face {
    qreal px;
    int weight;
    qreal opticalSize = 0;
};

// The sizes and weights the sign-in form, the shell and the day's page draw their texts in; the
// large titles use the display cut.
constexpr std::array kFaces {
    Face { 14, QFont::Normal },
    Face { 13, QFont::Normal },
    Face { 15, QFont::Normal },
    Face { 15, QFont::Medium },
    Face { 15, QFont::DemiBold },
    Face { 13, QFont::DemiBold },
    Face { 12, QFont::Normal },
    Face { 12, QFont::Medium },
    Face { 12, QFont::DemiBold },
    Face { 14, QFont::DemiBold },
    Face { 16, QFont::Medium },
    Face { 16, QFont::DemiBold },
    Face { 17, QFont::DemiBold },
    Face { 13.5, QFont::Normal },
    Face { 12.5, QFont::Normal },
    Face { 11, QFont::DemiBold },
    Face { 14, QFont::Bold },
    Face { 16, QFont::Normal },
    Face { 26, QFont::DemiBold, 26 },
    Face { 32, QFont::DemiBold, 32 },
    Face { 42, QFont::DemiBold, 40 },
};

int g_next = -1;
bool g_started = false;
bool g_stopped = false;

void loadOne(int index)
{
    // Latin, Cyrillic and digits: the scripts of the five languages.
    static const QString sample = QStringLiteral("Today 0123 Сегодня");
    const Face& face = kFaces[size_t(index)];
    QFontMetricsF(appFont(face.px, face.weight, 0, face.opticalSize)).horizontalAdvance(sample);
}

void step()
{
    if (g_next < 0)
        return;
    loadOne(g_next);
    if (++g_next >= int(kFaces.size())) {
        markStep("fonts");
        g_next = -1;
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), step);
}

void startSteps()
{
    if (g_stopped || g_next >= 0)
        return;
    g_next = 0;
    QTimer::singleShot(0, QCoreApplication::instance(), step);
}

} // namespace

void warmFonts()
{
    if (g_started || !QCoreApplication::instance())
        return;
    g_started = true;
    // The font list and the icon font (added from its file) load on a pool thread: the font
    // database is thread-safe, and the main thread would otherwise read the font configuration
    // itself on its first text. The faces then load where they are used, on the main thread.
    QThreadPool::globalInstance()->start([] {
        QFontDatabase::families();
        materialIconFamily();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, startSteps, Qt::QueuedConnection);
    });
}

void stopWarmingFonts()
{
    g_stopped = true;
    g_next = -1;
}
