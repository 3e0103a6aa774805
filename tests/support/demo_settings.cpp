/*
 * Holds the settings, the assistant's open proposals and the chat groups in one Settings object
 * and answers five routes from it. Reading the settings gives a document with the values, the
 * registry of rows and the proposals. A settings write is checked against that same registry,
 * changes the values in memory and is kept through DemoService::keep before the reply goes out.
 * demoSetting reads a single value from outside by finding the object by name under the service.
 */
#include "support/demo_settings.h"

#include "support/demo_service.h"
#include "support/demo_texts.h"

#include <QtCore/QJsonArray>

namespace testsupport {

namespace {

Reply failure(const char* code, int status)
{
    return Reply::json(QJsonObject { { QStringLiteral("error"), QString::fromLatin1(code) } }, status);
}

// An option whose label carries a description after " — ", as the server words its models.
QJsonObject labelled(const char* id, const QString& label)
{
    return { { QStringLiteral("id"), QString::fromLatin1(id) }, { QStringLiteral("label"), label } };
}

// `more` is a copy that gets filled up; key, section and type go in last, so they win over fields
// of the same name in it.
QJsonObject entry(const char* key, const char* section, const char* type, QJsonObject more = {})
{
    more.insert(QStringLiteral("key"), QString::fromLatin1(key));
    more.insert(QStringLiteral("section"), QString::fromLatin1(section));
    more.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return more;
}

QJsonObject section(const char* id, bool page = false)
{
    QJsonObject s { { QStringLiteral("id"), QString::fromLatin1(id) } };
    if (page)
        s.insert(QStringLiteral("page"), true);
    return s;
}

// The account's settings; what the user changed is kept across restarts of the demo.
class Settings : public QObject {
public:
    explicit Settings(DemoService& demo)
        : QObject(&demo)
        , m_demo(demo)
    {
        m_sections = { section("basic"), section("models"), section("personality"), section("features"),
            section("experimental"), section("mechanics", true) };
        // Defaults, overlaid below by what was kept. goal_nudges has a registry row but no value
        // here, so "current" and "stored" lack it until it is saved.
        m_current = {
            { "week_plan", "suggest" },
            { "chat_voice", false },
            { "health_remind", true },
            { "evening_time", "21:30" },
            { "dictation", "giga" },
            { "tg_digest", false },
            { "model", "smart" },
            { "service_model", "same" },
            { "update_mode", "normal" },
            { "effort", "medium" },
            { "address", "" },
            { "exp_focus", true },
            { "voice", "irina" },
            { "alarms", QJsonArray() },
            { "lock_screen", true },
            { "exp_progress", true },
            { "ai_economy", false },
            { "morning_digest", true },
            { "home_tiles",
                QJsonObject { { "order", QJsonArray { "study", "health", "money", "goals", "progress", "life" } },
                    { "hidden", QJsonArray { "lists" } } } },
            { "night_review", true },
        };
        m_pending = { QJsonObject { { "id", "p-1" }, { "key", "chat_voice" }, { "value", true } } };
        m_groups = {
            QJsonObject { { "id", "g-1" }, { "name", "Family" }, { "members", 5 }, { "mode", "on" } },
            QJsonObject { { "id", "g-2" }, { "name", "Thesis group" }, { "members", 12 } },
            QJsonObject { { "id", "g-3" }, { "name", "Neighbours" }, { "members", 48 }, { "mode", "off" } },
        };
        const QJsonObject kept = demo.kept(QStringLiteral("settings")).toObject();
        if (!kept.isEmpty()) {
            // Merged key by key, not replaced, so a setting with a default but no kept value still
            // has that default.
            const QJsonObject current = kept.value("current").toObject();
            for (auto it = current.begin(); it != current.end(); ++it)
                m_current.insert(it.key(), it.value());
            // Nothing to fall back on here: an empty list means the proposals were answered and
            // must not return. The groups do fall back to the list above when no array was kept.
            m_pending = kept.value("pending").toArray();
            m_groups = kept.value("groups").toArray(m_groups);
        }
    }

    // The registry in the persona's language, as the service words it.
    QJsonArray registry() const
    {
        // Nothing is cached: the rows are built on each call, with the texts demoText gives at
        // that moment. document() shows them and valid() checks against them, so a new row becomes
        // visible and writable together.
        const auto text = [this](const char* key) { return demoText(m_demo, key); };
        // The id of an option is also the key of its text, so a new option needs a text under that
        // id.
        const auto option = [&text](const char* id) { return QJsonObject { { "id", id }, { "label", text(id) } }; };
        const auto captioned = [&text](const char* key) {
            // The text keys are made from the row's key: "night_review" asks for
            // "night_review_title" and "night_review_hint".
            const QByteArray k(key);
            return QJsonObject { { "title", text((k + "_title").constData()) },
                { "hint", text((k + "_hint").constData()) } };
        };
        const auto mechanic = [&captioned](const char* key) {
            QJsonObject more = captioned(key);
            more.insert("mechanic", true);
            return more;
        };
        const QJsonArray modelOptions { option("fast"), option("smart") };
        return {
            entry("week_plan", "basic", "enum",
                { { "options", QJsonArray { option("off"), option("suggest"), option("auto") } } }),
            entry("chat_voice", "basic", "bool"),
            entry("health_remind", "basic", "bool"),
            entry("evening_time", "basic", "text", { { "max_len", 5 } }),
            entry("dictation", "basic", "system", { { "widget", "dictation" } }),
            entry("tg_digest", "basic", "bool", { { "warning", text("tg_digest_warning") } }),
            entry("model", "models", "enum", { { "options", modelOptions } }),
            entry("service_model", "models", "enum", { { "options", QJsonArray { option("same"), option("fast") } } }),
            entry("update_mode", "models", "enum",
                { { "options", QJsonArray { option("economy"), option("normal"), option("thorough") } } }),
            entry("limits", "models", "system", { { "widget", "limits" } }),
            entry("persona", "personality", "system", { { "widget", "persona" } }),
            entry("address", "personality", "text",
                { { "title", text("address_title") }, { "hint", text("address_hint") }, { "max_len", 40 } }),
            entry("exp_focus", "features", "bool"),
            entry("voice", "features", "system", { { "widget", "voice" } }),
            entry("alarms", "features", "system", { { "widget", "alarms" } }),
            entry("lock_screen", "features", "bool"),
            entry("home_tiles", "features", "system", { { "widget", "home_tiles" } }),
            entry("exp_progress", "experimental", "bool"),
            entry("ai_economy", "mechanics", "bool", captioned("ai_economy")),
            entry("morning_digest", "mechanics", "bool", mechanic("morning_digest")),
            entry("night_review", "mechanics", "bool", mechanic("night_review")),
            entry("goal_nudges", "mechanics", "bool", mechanic("goal_nudges")),
        };
    }

    // The assistant's proposals, worded in the persona's language.
    QJsonArray pending() const
    {
        // The wording goes into copies; m_pending, and with it the state file, stays free of texts
        // that depend on the language.
        QJsonArray out;
        for (const QJsonValue& value : m_pending) {
            QJsonObject proposal = value.toObject();
            if (proposal.value("id") == QJsonValue("p-1")) {
                proposal.insert("text", demoText(m_demo, "pending_voice"));
                proposal.insert("warning", demoText(m_demo, "pending_voice_warning"));
            }
            out.append(proposal);
        }
        return out;
    }

    QJsonValue value(const QString& key) const { return m_current.value(key); }

    Reply document(const QString& result = {}) const
    {
        QJsonObject doc {
            { "current", m_current },
            { "stored", QJsonArray::fromStringList(m_current.keys()) },
            { "sections", m_sections },
            { "registry", registry() },
            { "pending", pending() },
            { "models",
                QJsonArray { labelled("fast", demoText(m_demo, "model_fast")),
                    labelled("smart", demoText(m_demo, "model_smart")) } },
            { "efforts",
                QJsonArray { labelled("low", demoText(m_demo, "effort_low")),
                    labelled("medium", demoText(m_demo, "effort_medium")),
                    labelled("high", demoText(m_demo, "effort_high")) } },
        };
        // Null decides, not empty: the default argument is a null string, so the replies to a read
        // and to save() carry no "result", while those of confirm() do.
        if (!result.isNull())
            doc.insert("result", result);
        return Reply::json(doc);
    }

    Reply save(const Request& r)
    {
        const QJsonObject body = r.json();
        if (body.isEmpty())
            return failure("bad_request", 400);
        // All or nothing: one bad value refuses the whole write.
        for (auto it = body.begin(); it != body.end(); ++it)
            if (!valid(it.key(), it.value()))
                return failure("invalid_setting", 400);
        // Reached only when each value has passed: {"chat_voice": true, "effort": 5} is refused
        // for the number, and chat_voice stays as it was. Settings the body does not name keep
        // their values.
        for (auto it = body.begin(); it != body.end(); ++it)
            m_current.insert(it.key(), it.value());
        keep();
        return document();
    }

    Reply confirm(const Request& r)
    {
        const QJsonObject body = r.json();
        const QString id = body.value("id").toString();
        const QJsonValue yes = body.value("yes");
        // The answer has to be a JSON boolean; the string "true" is refused before a proposal is
        // touched.
        if (!yes.isBool())
            return failure("bad_request", 400);
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const QJsonObject proposal = m_pending.at(i).toObject();
            if (proposal.value("id").toString() != id)
                continue;
            // Either answer removes the proposal, so a second answer to the same id gets 404. A
            // yes to p-1 sets chat_voice to true, a no leaves it. valid() is not asked here, so a
            // proposal's value must already fit its setting.
            m_pending.removeAt(i);
            if (yes.toBool())
                m_current.insert(proposal.value("key").toString(), proposal.value("value"));
            keep();
            return document(demoText(m_demo, yes.toBool() ? "setting_done" : "setting_kept"));
        }
        return failure("unknown_proposal", 404);
    }

    Reply groups() const { return Reply::json(QJsonObject { { "groups", m_groups } }); }

    Reply setGroup(const Request& r)
    {
        const QJsonObject body = r.json();
        const QString mode = body.value("mode").toString();
        if (body.value("action").toString() != u"mode" || !QStringList { "auto", "on", "off" }.contains(mode))
            return failure("bad_request", 400);
        for (qsizetype i = 0; i < m_groups.size(); ++i) {
            // This is a copy, so the changed group has to be put back with replace(). A group
            // without a mode, such as g-2 at first, gains one here.
            QJsonObject group = m_groups.at(i).toObject();
            if (group.value("id").toString() != body.value("id").toString())
                continue;
            group.insert("mode", mode);
            m_groups.replace(i, group);
            keep();
            return Reply::json(QJsonObject { { "ok", true } });
        }
        return failure("unknown_group", 404);
    }

private:
    // The three parts go together because DemoService::keep replaces the area's whole value. A
    // change to one of them has to be followed by this call, or a restart forgets it.
    void keep() const
    {
        m_demo.keep(QStringLiteral("settings"),
            QJsonObject { { "current", m_current }, { "pending", m_pending }, { "groups", m_groups } });
    }

    bool valid(const QString& key, const QJsonValue& value) const
    {
        for (const QJsonValue& item : registry()) {
            const QJsonObject e = item.toObject();
            if (e.value("key").toString() != key)
                continue;
            const QString type = e.value("type").toString();
            if (type == u"bool")
                return value.isBool();
            if (type == u"enum") {
                // Compared as JSON values, so a number or a boolean does not match an option's
                // string id.
                for (const QJsonValue& o : e.value("options").toArray())
                    if (o.toObject().value("id") == value)
                        return true;
                return false;
            }
            // 200 is the limit for a text row without max_len. With 5 for evening_time, "21:30"
            // fits and "9:30 pm", at 7 characters, does not.
            if (type == u"text")
                return value.isString() && value.toString().size() <= e.value("max_len").toInt(200);
            return true; // client-built rows hold values of their own shape
        }
        // "effort" has a value and its own list in the document but no registry row, so it is let
        // through here as long as it is a string; other keys without a row are refused.
        return key == u"effort" && value.isString();
    }

    DemoService& m_demo;
    QJsonArray m_sections;
    QJsonObject m_current;
    QJsonArray m_pending;
    QJsonArray m_groups;
};

} // namespace

void installDemoSettings(DemoService& demo)
{
    // The service is the parent and deletes this object, so the raw pointer in the handlers is
    // good for as long as the service exists.
    auto* settings = new Settings(demo);
    // demoSetting finds the object by this name, so the two strings have to change together.
    settings->setObjectName(QStringLiteral("demoSettings"));
    demo.route("GET", QStringLiteral("/api/settings"), [settings](const Request&) { return settings->document(); });
    demo.route("POST", QStringLiteral("/api/settings"), [settings](const Request& r) { return settings->save(r); });
    demo.route(
        "POST", QStringLiteral("/api/settings/confirm"), [settings](const Request& r) { return settings->confirm(r); });
    demo.route(
        "GET", QStringLiteral("/api/telegram/groups"), [settings](const Request&) { return settings->groups(); });
    demo.route(
        "POST", QStringLiteral("/api/telegram/groups"), [settings](const Request& r) { return settings->setGroup(r); });
}

QJsonValue demoSetting(const DemoService& demo, const QString& key)
{
    // Settings has no Q_OBJECT, so findChild cannot look for its type. It looks for a QObject by
    // name instead, and the cast holds only as long as nothing else under the service bears that
    // name.
    const auto* settings = static_cast<const Settings*>(demo.findChild<QObject*>(QStringLiteral("demoSettings")));
    // Null means the settings were not installed on this service; a key without a value gives an
    // undefined one instead.
    return settings ? settings->value(key) : QJsonValue();
}

} // namespace testsupport
