/*
 * Looks up short texts by key in a table compiled into the program, with one row per key and one
 * column per language. `demoText` asks for the persona's language at each call, finds the row by a
 * linear search and picks the column. Both lookups have a fallback: an unknown language gives
 * English, an unknown key gives the key itself. The result is always a fresh `QString`, so callers
 * can fill in placeholders without touching the table.
 */
#include "support/demo_texts.h"

#include "support/demo_persona.h"

#include <cstring>

namespace testsupport {

namespace {

// One row of the table, filled by position: key, German, English, Spanish, Russian, Ukrainian. Two
// texts in the wrong order still compile and simply show up in the wrong language. A further
// language needs a member here, a text in each row and a branch in `demoText`; a row left short
// would hold a null pointer for it.
struct Text {
    // Plain ASCII and compared exactly, including case. Of two rows with the same key only the
    // first would ever be found.
    const char* key;
    // As in the other columns, a `%1` stands for a name that is not filled in here: `draft_sent`
    // comes back as "An %1 gesendet." and the caller puts the name in. A translation has to keep
    // the placeholder.
    const char* de;
    // Also shown for each language without a column, so it has to be present even where the other
    // texts are.
    const char* en;
    const char* es;
    // Some entries are pieces of a longer sentence and carry the grammatical form it needs:
    // `goal_by_september` is "сентябрю" here, not the dictionary form "сентябрь".
    const char* ru;
    const char* uk;
};

// clang-format off
constexpr Text kTexts[] = {
    { "tg_digest_warning", "Liest deine Telegram-Chats", "Reads your Telegram chats", "Lee tus chats de Telegram",
        "Читает твои чаты в Telegram", "Читає твої чати в Telegram" },
    { "off", "Aus", "Off", "Desactivado", "Выключено", "Вимкнено" },
    { "suggest", "Vorschlagen", "Suggest", "Sugerir", "Предлагать", "Пропонувати" },
    { "auto", "Automatisch", "Auto", "Automático", "Автоматически", "Автоматично" },
    { "fast", "Schnell", "Fast", "Rápido", "Быстрая", "Швидка" },
    { "smart", "Klug", "Smart", "Inteligente", "Умная", "Розумна" },
    { "same", "Dieselbe", "Same", "El mismo", "Та же", "Та сама" },
    { "economy", "Sparsam", "Economy", "Económico", "Экономно", "Ощадливо" },
    { "normal", "Normal", "Normal", "Normal", "Обычно", "Звичайно" },
    { "thorough", "Gründlich", "Thorough", "Minucioso", "Тщательно", "Ретельно" },
    { "address_title", "Wie ich dich nennen soll", "How to address you", "Cómo llamarte",
        "Как к тебе обращаться", "Як до тебе звертатися" },
    { "address_hint", "Ein Name oder ein Spitzname", "A name or a nickname", "Un nombre o un apodo",
        "Имя или прозвище", "Ім’я або прізвисько" },
    { "ai_economy_title", "Sparmodus", "Economy mode", "Modo ahorro", "Экономный режим", "Ощадливий режим" },
    { "ai_economy_hint", "Mechaniken laufen nach einfachen Regeln", "Mechanics run on simple rules",
        "Las mecánicas siguen reglas simples", "Механики работают по простым правилам",
        "Механіки працюють за простими правилами" },
    { "morning_digest_title", "Morgenüberblick", "Morning digest", "Resumen matutino", "Утренняя сводка",
        "Ранкове зведення" },
    { "morning_digest_hint", "Ein kurzer Plan für den Tag", "A short plan for the day", "Un plan breve para el día",
        "Короткий план на день", "Короткий план на день" },
    { "night_review_title", "Nächtliche Durchsicht", "Night review", "Repaso nocturno", "Ночной разбор",
        "Нічний розбір" },
    { "night_review_hint", "Ordnet die Notizen des Tages, während du schläfst", "Sorts the day's notes while you sleep",
        "Ordena las notas del día mientras duermes", "Разбирает заметки дня, пока ты спишь",
        "Розбирає нотатки дня, поки ти спиш" },
    { "goal_nudges_title", "Anstöße zu Zielen", "Goal nudges", "Avisos de metas", "Напоминания о целях",
        "Нагадування про цілі" },
    { "goal_nudges_hint", "Ein Wort, wenn es um ein Ziel still geworden ist", "A word when a goal has gone quiet",
        "Un aviso cuando una meta lleva tiempo parada", "Пара слов, когда цель давно не двигалась",
        "Кілька слів, коли ціль давно не рухалася" },
    { "model_fast", "Schnell — rasche Antworten für jeden Tag", "Fast — quick everyday answers",
        "Rápido — respuestas ágiles para el día a día", "Быстрая — быстрые ответы на каждый день",
        "Швидка — швидкі відповіді на кожен день" },
    { "model_smart", "Klug — denkt länger nach, für Pläne und schwierige Fragen",
        "Smart — thinks longer, for plans and hard questions",
        "Inteligente — piensa más, para planes y preguntas difíciles",
        "Умная — думает дольше, для планов и сложных вопросов",
        "Розумна — думає довше, для планів і складних питань" },
    { "effort_low", "Niedrig — antwortet sofort", "Low — answers at once", "Bajo — responde al instante",
        "Низкое — отвечает сразу", "Низьке — відповідає одразу" },
    { "effort_medium", "Mittel", "Medium", "Medio", "Среднее", "Середнє" },
    { "effort_high", "Hoch — wägt jeden Schritt ab", "High — weighs every step", "Alto — sopesa cada paso",
        "Высокое — взвешивает каждый шаг", "Високе — зважує кожен крок" },
    { "pending_voice", "Antworten vorlesen: an", "Read replies aloud: on", "Leer las respuestas en voz alta: sí",
        "Читать ответы вслух: вкл.", "Читати відповіді вголос: увімк." },
    { "pending_voice_warning", "Antworten werden laut vorgelesen, auch im Büro.",
        "Replies will be spoken out loud, also in the office.",
        "Las respuestas se leerán en voz alta, también en la oficina.",
        "Ответы будут звучать вслух, в том числе в офисе.", "Відповіді звучатимуть уголос, зокрема в офісі." },
    { "setting_done", "Erledigt", "Done", "Hecho", "Готово", "Готово" },
    { "setting_kept", "Bleibt, wie es war", "Kept as it was", "Se queda como estaba", "Оставлено как было",
        "Залишено як було" },
    { "draft_sent", "An %1 gesendet.", "Sent to %1.", "Enviado a %1.", "Отправлено: %1.", "Надіслано: %1." },
    { "draft_dropped", "Entwurf an %1 verworfen.", "Draft to %1 cancelled.", "Borrador para %1 cancelado.",
        "Черновик для %1 отменён.", "Чернетку для %1 скасовано." },
    { "draft_edited", "Entwurf an %1 aktualisiert.", "Draft to %1 updated.", "Borrador para %1 actualizado.",
        "Черновик для %1 обновлён.", "Чернетку для %1 оновлено." },
    { "telegram_draft", "Der Entwurf liegt in deinen Telegram-Entwürfen", "The draft is in your Telegram drafts",
        "El borrador está en tus borradores de Telegram", "Черновик лежит в твоих черновиках Telegram",
        "Чернетка лежить у твоїх чернетках Telegram" },
    // Completes the app's "want it by …" of a savings goal.
    { "goal_by_september", "September", "September", "septiembre", "сентябрю", "вересня" },
    { "model_not_served",
        "Dieses Modell ist bei diesem Modellanbieter nicht erhältlich: Die Demo bietet nur die russische Spracherkennung.",
        "This model is not available from this model host: the demo serves only the Russian recogniser.",
        "Este modelo no está disponible en este servidor de modelos: la demo solo ofrece el reconocedor ruso.",
        "Эта модель недоступна на этом сервере моделей: демо раздаёт только русскую модель распознавания.",
        "Ця модель недоступна на цьому сервері моделей: демо роздає лише російську модель розпізнавання." },
};
// clang-format on

} // namespace

// Never fails on an unknown key or language, but `key` must not be null, as it goes straight into
// `strcmp`. For `off` a Russian persona gets "Выключено", a French one "Off".
QString demoText(const DemoService& demo, const char* key)
{
    // Read at each call and not remembered, so a persona that changes its language gets the new
    // one with the next text.
    const QString lang = demoLanguage(demo);
    // A walk through the whole table is enough for a few dozen rows, and their order does not
    // matter as long as the keys differ.
    for (const Text& text : kTexts) {
        // Compares the characters; `==` on the two pointers would only tell whether both are the
        // same address.
        if (std::strcmp(text.key, key) != 0)
            continue;
        // Matches the bare two-letter code, so a longer form such as "de-AT" would end up in the
        // English branch.
        const char* chosen = lang == u"de" ? text.de
            : lang == u"es"                ? text.es
            : lang == u"ru"                ? text.ru
            : lang == u"uk"                ? text.uk
                                           : text.en;
        // The table holds umlauts, accents and Cyrillic as UTF-8 bytes; reading them as Latin-1
        // would garble them.
        return QString::fromUtf8(chosen);
    }
    // A key without a row comes back as its own text, which makes the gap visible on screen
    // instead of leaving it blank.
    return QString::fromLatin1(key);
}

} // namespace testsupport
