/*
 * Keeps the demo's persona and its user as two JSON objects in memory and answers the /api/persona
 * routes from them. installDemoPersona() makes one store as a child of the service, lays the kept
 * state over the defaults and connects the routes, whose handlers all go to that store. A save
 * merges a patch into the two objects, and the document, the prompt and the kept state are read
 * straight from them, so the next answer shows the change. demoLanguage() finds the same store
 * again by its object name.
 */
#include "support/demo_persona.h"

#include "support/demo_service.h"

#include <QtCore/QJsonObject>

namespace testsupport {

namespace {

QJsonObject sixForms(const QString& nom, const QString& gen, const QString& dat, const QString& acc, const QString& ins,
    const QString& pre)
{
    return { { QStringLiteral("nom"), nom }, { QStringLiteral("gen"), gen }, { QStringLiteral("dat"), dat },
        { QStringLiteral("acc"), acc }, { QStringLiteral("ins"), ins }, { QStringLiteral("pre"), pre } };
}

// Rough Russian declension of a first name: enough for a believable proposal.
QJsonObject declined(const QString& name, const QString& gender)
{
    // A name of one letter has no letter before its last, and back() needs at least one character,
    // so short and empty names leave here with all six forms equal.
    if (name.size() < 2)
        return sixForms(name, name, name, name, name, name);
    const QString stem = name.left(name.size() - 1);
    const QChar last = name.back();
    const QChar before = name.at(name.size() - 2);
    // After these letters the genitive takes и instead of ы: Ольга gives Ольги, while Анна gives
    // Анны.
    const bool soft = QStringLiteral("жшчщгкхц").contains(before.toLower());
    if (last == u'а') {
        // A narrower set than the one above: after г, к and х the ending stays ой, so Маша gives
        // Машей but Ольга gives Ольгой.
        const QString ins
            = QStringLiteral("жшчщц").contains(before.toLower()) ? QStringLiteral("ей") : QStringLiteral("ой");
        return sixForms(name, stem + (soft ? u'и' : u'ы'), stem + u'е', stem + u'у', stem + ins, stem + u'е');
    }
    if (last == u'я')
        return sixForms(name, stem + u'и', stem + u'е', stem + u'ю', stem + QStringLiteral("ей"), stem + u'е');
    // The last letter is replaced, not added to: Алексей has the stem Алексе and gives Алексея,
    // Алексею, Алексеем, Алексее.
    if (last == u'й' || last == u'ь')
        return sixForms(name, stem + u'я', stem + u'ю', stem + u'я', stem + QStringLiteral("ем"), stem + u'е');
    const bool cyrillic = last >= u'а' && last <= u'я';
    // The one branch that looks at gender. Иван gives Ивана, Ивану, Иваном, while a name marked
    // "f" that ends in a consonant stays as it is, like names in Latin letters and names ending in
    // another vowel, such as Дорво.
    if (cyrillic && gender != u"f" && !QStringLiteral("аеёиоуыэюя").contains(last))
        return sixForms(name, name + u'а', name + u'у', name + u'а', name + QStringLiteral("ом"), name + u'е');
    return sixForms(name, name, name, name, name, name);
}

class PersonaStore : public QObject {
public:
    explicit PersonaStore(QObject* parent)
        : QObject(parent)
    {
        m_persona = QJsonObject { { QStringLiteral("name"), declined(QStringLiteral("Дорво"), QStringLiteral("m")) },
            { QStringLiteral("gender"), QStringLiteral("m") }, { QStringLiteral("preset"), QStringLiteral("brisko") },
            { QStringLiteral("custom"), QString() }, { QStringLiteral("lang"), QStringLiteral("ru") } };
        m_user = QJsonObject { { QStringLiteral("name"), declined(QStringLiteral("Алексей"), QStringLiteral("m")) },
            { QStringLiteral("gender"), QStringLiteral("m") } };
    }

    QJsonObject kept() const { return { { "persona", m_persona }, { "user", m_user } }; }
    // Writes over the constructor's defaults key by key, so a field the kept state lacks keeps its
    // default and an empty state changes nothing.
    void restore(const QJsonObject& kept)
    {
        const QJsonObject persona = kept.value(QStringLiteral("persona")).toObject();
        const QJsonObject user = kept.value(QStringLiteral("user")).toObject();
        for (auto it = persona.begin(); it != persona.end(); ++it)
            m_persona.insert(it.key(), it.value());
        for (auto it = user.begin(); it != user.end(); ++it)
            m_user.insert(it.key(), it.value());
    }
    QString language() const { return m_persona.value(QStringLiteral("lang")).toString(); }

    Reply document() const
    {
        return Reply::json(
            QJsonObject { { QStringLiteral("persona"), m_persona }, { QStringLiteral("user"), m_user } });
    }

    // Takes the fields the page changed; anything the page never sends is left as it was.
    Reply save(const Request& request)
    {
        const QJsonObject patch = request.json();
        static const QStringList kFields { QStringLiteral("name"), QStringLiteral("gender"), QStringLiteral("preset"),
            QStringLiteral("custom"), QStringLiteral("lang") };
        for (auto it = patch.begin(); it != patch.end(); ++it) {
            // The user comes nested in the patch and is merged by key: a patch with only the
            // user's gender leaves the name, which inserting the whole object would drop.
            if (it.key() == u"user") {
                const QJsonObject user = it.value().toObject();
                for (const char* key : { "name", "gender" })
                    if (user.contains(QLatin1String(key)))
                        m_user.insert(QLatin1String(key), user.value(QLatin1String(key)));
            } else if (kFields.contains(it.key())) {
                // A known field is replaced whole; unknown keys are passed over, so a patch cannot
                // add fields to the document.
                m_persona.insert(it.key(), it.value());
            }
        }
        return document();
    }

    // Proposes the forms without storing them; they reach the persona only when sent to save(). A
    // name of blanks counts as missing and gets a 400.
    Reply cases(const Request& request) const
    {
        const QJsonObject body = request.json();
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            return Reply::json(QJsonObject { { QStringLiteral("error"), QStringLiteral("name_required") } }, 400);
        return Reply::json(QJsonObject { { QStringLiteral("cases"),
                               declined(name, body.value(QStringLiteral("gender")).toString()) } })
            .after(600);
    }

    Reply prompt() const
    {
        const QString name = m_persona.value(QStringLiteral("name")).toObject().value(QStringLiteral("nom")).toString();
        const QString user = m_user.value(QStringLiteral("name")).toObject().value(QStringLiteral("nom")).toString();
        QString manner = m_persona.value(QStringLiteral("preset")).toString();
        // "custom" is no manner itself but points to the text in the field of that name.
        if (manner == u"custom")
            manner = m_persona.value(QStringLiteral("custom")).toString();
        // All six values go into one arg() call, which fills the places in a single pass; with
        // chained calls, a "%2" typed into a name or the custom text would be taken for a place to
        // fill.
        const QString text
            = QStringLiteral("You are %1, a personal assistant. Speak of yourself as %2.\n"
                             "Reply in the language \"%3\".\n\n"
                             "# Character\n%4\n\n"
                             "# The user\nName: %5. Address the user as %6.\n\n"
                             "# Rules\n"
                             "- Be warm and brief; one idea per message.\n"
                             "- Never invent facts about the user's day; read the journal and the plan first.\n"
                             "- Offer a draft or a setting change instead of acting on your own.\n\n"
                             "# Memory\n- Prefers mornings for deep work.\n- Goes running on Tuesdays and Thursdays.\n")
                  .arg(name,
                      m_persona.value(QStringLiteral("gender")).toString() == u"f" ? QStringLiteral("she")
                                                                                   : QStringLiteral("he"),
                      m_persona.value(QStringLiteral("lang")).toString(), manner, user,
                      m_user.value(QStringLiteral("gender")).toString() == u"f" ? QStringLiteral("she")
                                                                                : QStringLiteral("he"));
        return Reply::json(QJsonObject { { QStringLiteral("prompt"), text } });
    }

private:
    // Names are held as an object of six forms, not as a string: prompt() reads "nom" from it, so
    // a saved name must have that shape too.
    QJsonObject m_persona;
    QJsonObject m_user;
};

} // namespace

void installDemoPersona(DemoService& demo)
{
    // The service owns the store, and the handlers below hold it as a bare pointer, so it must not
    // be deleted before the service.
    auto* store = new PersonaStore(&demo);
    // demoLanguage() looks for this very name and casts what it finds, so change both together.
    store->setObjectName(QStringLiteral("demoPersona"));
    store->restore(demo.kept(QStringLiteral("persona")).toObject());
    demo.keepAlong(QStringLiteral("persona"), [store] { return store->kept(); });
    demo.route("GET", QStringLiteral("/api/persona"), [store](const Request&) { return store->document(); });
    demo.route("POST", QStringLiteral("/api/persona"), [store](const Request& r) { return store->save(r); });
    demo.route("POST", QStringLiteral("/api/persona/cases"), [store](const Request& r) { return store->cases(r); });
    demo.route("GET", QStringLiteral("/api/persona/prompt"), [store](const Request&) { return store->prompt(); });
}

QString demoLanguage(const DemoService& demo)
{
    static const QStringList kKnown { QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("es"),
        QStringLiteral("ru"), QStringLiteral("uk") };
    // PersonaStore has no Q_OBJECT, so findChild() cannot search for its type; the name alone
    // justifies the static_cast.
    const auto* store = static_cast<const PersonaStore*>(
        demo.findChild<QObject*>(QStringLiteral("demoPersona"), Qt::FindDirectChildrenOnly));
    const QString lang = store ? store->language() : QString();
    // save() takes any value for "lang", so a language outside the list, such as "fr", also ends
    // up as Russian here.
    return kKnown.contains(lang) ? lang : QStringLiteral("ru");
}

} // namespace testsupport
