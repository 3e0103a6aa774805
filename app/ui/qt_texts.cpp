/*
 * Keeps at most one Qt translator installed for the whole application. The state sits in one
 * static record that `useQtTexts` changes and `qtTextsLanguage` reads.
 */
#include "ui/qt_texts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTranslator>
#include <memory>

Q_LOGGING_CATEGORY(lcQtTexts, "dorvo.qttexts")

namespace {

struct Installed {
    QString lang;
    std::unique_ptr<QTranslator> translator;
};

Installed& installed()
{
    static Installed current;
    return current;
}

} // namespace

void useQtTexts(const QString& lang)
{
    Installed& current = installed();
    if (!QCoreApplication::instance() || current.lang == lang)
        return;
    if (current.translator) {
        QCoreApplication::removeTranslator(current.translator.get());
        current.translator.reset();
    }
    // Cleared before the early returns, so English or a failed load reports no language, and a
    // later call after a failure tries the file again.
    current.lang.clear();
    // English is Qt's own source language.
    if (lang.isEmpty() || lang == u"en")
        return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_") + lang, folder)) {
        qCInfo(lcQtTexts) << "no Qt translation for" << lang << "in" << folder;
        return;
    }
    QCoreApplication::installTranslator(translator.get());
    // Qt does not take ownership of an installed translator, so the record keeps it alive.
    current.translator = std::move(translator);
    current.lang = lang;
}

QString qtTextsLanguage()
{
    return installed().lang;
}
