#pragma once
// The fixed frame around the generated text interface (l10n/app_localizations.h).
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include <initializer_list>
#include <memory>

class AppLocalizations;
class QLocale;
class QObject;

// One argument of a text: a whole number or a text (gender codes are texts). Texts are viewed, not
// copied: an argument lives only for the accessor call.
struct L10nArg {
    L10nArg(qint64 n)
        : number(n)
        , isNumber(true)
    {
    }
    L10nArg(const QString& s)
        : text(s)
    {
    }
    qint64 number = 0;
    QStringView text;
    bool isNumber = false;
};

// The forms a plural or select row may have; a missing form is a null view.
enum class L10nForm { Zero, One, Two, Few, Many, Other, Exact2, F, Count };

struct L10nChoice {
    int key;
    bool select; // a gender select; otherwise a plural
    int arg; // the argument that chooses, from 1
    QStringView forms[int(L10nForm::Count)];
};

// One language's texts: texts[key] for plain and template rows, and the plural and select rows in
// key order.
struct L10nTable {
    const char* language;
    const QStringView* texts;
    const L10nChoice* choices;
    int choiceCount;
};

// How the application root loads its text set; the one instance is `AppLocalizations::delegate`.
class AppLocalizationsDelegate {
public:
    bool isSupported(const QLocale& locale) const;
    // The set is there at once, so the root never shows a frame without texts.
    std::unique_ptr<AppLocalizations> load(const QLocale& locale) const;
    // A rebuilt root keeps its texts when only the delegate object changed.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

// A new text set for the locale's language; region and script play no part. Throws
// std::invalid_argument for a language other than de, en, es, ru and uk.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView languageCode, QStringView region = {});
