/*
 * Answers the section, note and review endpoints from one Workspace object, which the demo service
 * owns as its QObject parent and the handlers reach by raw pointer. A section and its note are
 * tied by id alone: section "garden" goes with "note-garden". A visibility change or a note edit
 * must name the revision it was based on; a match applies it and raises the revision, anything
 * else gets 409. kept() and restore() carry the lists from one run to the next, and restoring
 * comes before the routes are added.
 */
#include "support/demo_workspace.h"

#include "support/demo_service.h"

#include <QtCore/QJsonArray>
#include <QtCore/QList>

namespace testsupport {

namespace {

// An installed section takes its template's name as its id. `revision` grows by one with each
// accepted visibility change.
struct Section {
    QString id;
    QString title;
    bool hidden = false;
    qint64 revision = 1;
};

// The title is the note's own: editing it leaves the section's title as it was.
struct Note {
    QString id;
    QString title;
    QString markdown;
    qint64 revision = 1;
};

// The template names install() accepts. "defense" is also a seeded section, so installing it over
// the seed answers 409.
const QStringList kTemplates { QStringLiteral("defense"), QStringLiteral("project"), QStringLiteral("study-week") };

Reply failure(const char* code, int status)
{
    return Reply::json(QJsonObject { { QStringLiteral("error"), QString::fromLatin1(code) } }, status);
}

// A whole number in the body, or none.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    // Converting to qint64 and back must give the same number: 3.0 passes as 3, 3.5 comes back as
    // 3 and is refused. The string "3" is not a number here.
    if (!value.isDouble() || value.toDouble() != double(qint64(value.toDouble())))
        return std::nullopt;
    return qint64(value.toDouble());
}

// The account's workspace, kept in memory for as long as the demo runs.
class Workspace : public QObject {
public:
    explicit Workspace(QObject* parent)
        : QObject(parent)
    {
        m_sections = {
            { QStringLiteral("defense"), QStringLiteral("Thesis defense"), false, 3 },
            { QStringLiteral("garden"), QStringLiteral("Balcony garden"), true, 1 },
        };
        // "note-ideas" belongs to no section. Revisions above 1 mean that an edit assuming a fresh
        // note at revision 1 meets a conflict.
        m_notes = {
            { QStringLiteral("note-defense"), QStringLiteral("Thesis defense"),
                QStringLiteral("## Before the defense\n\n- Print three copies of the thesis\n- Rehearse the talk "
                               "with a timer (**15 min**)\n- Send the slides to the secretary\n\n"
                               "> Questions the committee may ask: methods, limitations, next steps.\n"),
                3 },
            { QStringLiteral("note-garden"), QStringLiteral("Balcony garden"),
                QStringLiteral("Tomatoes need water every *second* day.\n"), 1 },
            { QStringLiteral("note-ideas"), QStringLiteral("Ideas"),
                QStringLiteral("1. A reading club at work\n2. Learn to bake bread\n3. Weekend trip to the lake\n"), 2 },
        };
    }

    QJsonObject kept() const
    {
        // Built with the same helpers as the replies, so the derived `note_id` and `list_id` are
        // stored too; restore() ignores them.
        QJsonArray sections;
        for (const Section& s : m_sections)
            sections.append(sectionJson(s));
        QJsonArray notes;
        for (const Note& n : m_notes)
            notes.append(noteJson(n));
        return { { QStringLiteral("sections"), sections }, { QStringLiteral("notes"), notes } };
    }

    void restore(const QJsonObject& kept)
    {
        const QJsonArray sections = kept.value(QStringLiteral("sections")).toArray();
        const QJsonArray notes = kept.value(QStringLiteral("notes")).toArray();
        // Two empty lists count as nothing kept, and the seed stays. If one of them has entries,
        // both replace the seed, so the other may end up empty.
        if (sections.isEmpty() && notes.isEmpty())
            return;
        // The list is emptied first because find() below searches the list being rebuilt; seeded
        // entries left in it would block kept ones with the same id.
        m_sections.clear();
        for (const QJsonValue& value : sections) {
            const QJsonObject s = value.toObject();
            // An entry needs a string id not seen before, so the first of two duplicates wins;
            // lookups by id would not reach the second. A missing or fractional revision becomes
            // 1.
            if (s.value(QStringLiteral("id")).isString() && !find(s.value(QStringLiteral("id")).toString()))
                m_sections.append({ s.value(QStringLiteral("id")).toString(),
                    s.value(QStringLiteral("title")).toString(), s.value(QStringLiteral("hidden")).toBool(),
                    wholeNumber(s.value(QStringLiteral("revision"))).value_or(1) });
        }
        m_notes.clear();
        for (const QJsonValue& value : notes) {
            const QJsonObject n = value.toObject();
            if (n.value(QStringLiteral("id")).isString() && !findNote(n.value(QStringLiteral("id")).toString()))
                m_notes.append({ n.value(QStringLiteral("id")).toString(), n.value(QStringLiteral("title")).toString(),
                    n.value(QStringLiteral("markdown")).toString(),
                    wholeNumber(n.value(QStringLiteral("revision"))).value_or(1) });
        }
    }

    Reply sections() const
    {
        QJsonArray list;
        for (const Section& s : m_sections)
            list.append(sectionJson(s));
        // The template list is sent whole, including those already installed.
        return Reply::json(QJsonObject { { QStringLiteral("sections"), list },
            { QStringLiteral("templates"), QJsonArray::fromStringList(kTemplates) } });
    }

    Reply install(const Request& r)
    {
        const QJsonObject body = r.json();
        const QString templateId = body.value(QStringLiteral("template")).toString();
        const QString title = body.value(QStringLiteral("title")).toString().trimmed();
        if (!kTemplates.contains(templateId) || title.isEmpty())
            return failure("bad_request", 400);
        // As the template's name becomes the section's id, each template can be installed once.
        if (find(templateId))
            return failure("conflict", 409);
        // Section and note are added together, since sectionJson() announces the note's id.
        // Installing "project" gives section "project" and an empty note "note-project", both at
        // revision 1.
        m_sections.append({ templateId, title, false, 1 });
        m_notes.append({ QStringLiteral("note-") + templateId, title, QString(), 1 });
        return Reply::json(QJsonObject {
            { QStringLiteral("ok"), true }, { QStringLiteral("section"), sectionJson(m_sections.last()) } });
    }

    Reply visibility(const Request& r)
    {
        const QJsonObject body = r.json();
        // The pointer goes into m_sections, so nothing may be added to or removed from the list
        // before its last use.
        Section* s = find(body.value(QStringLiteral("id")).toString());
        const std::optional<qint64> revision = wholeNumber(body.value(QStringLiteral("revision")));
        // Malformed input is answered before an unknown id, and that before a stale revision.
        // `hidden` must be a real boolean, because toBool() would turn the string "true" into
        // false.
        if (!body.value(QStringLiteral("hidden")).isBool() || !revision)
            return failure("bad_request", 400);
        if (!s)
            return failure("not_found", 404);
        // With "garden" at revision 1, a request naming 1 succeeds and leaves 2; the same request
        // sent again gets 409.
        if (*revision != s->revision)
            return failure("conflict", 409);
        s->hidden = body.value(QStringLiteral("hidden")).toBool();
        ++s->revision;
        return Reply::json(
            QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("section"), sectionJson(*s) } });
    }

    Reply notes(const Request& r) const
    {
        // The presence of `id` decides, not its value: "?id=" looks up an empty id and gets 404
        // instead of the list.
        if (r.hasQueryItem(QStringLiteral("id"))) {
            const Note* note = findNote(r.queryValue(QStringLiteral("id")));
            return note ? Reply::json(noteJson(*note)) : failure("not_found", 404);
        }
        QJsonArray list;
        // The list leaves out text and revision, so a client has to fetch a single note before it
        // can edit it.
        for (const Note& n : m_notes)
            list.append(QJsonObject { { QStringLiteral("id"), n.id }, { QStringLiteral("title"), n.title } });
        return Reply::json(QJsonObject { { QStringLiteral("notes"), list } });
    }

    Reply editNote(const Request& r)
    {
        const QJsonObject body = r.json();
        const std::optional<qint64> revision = wholeNumber(body.value(QStringLiteral("revision")));
        const QJsonValue title = body.value(QStringLiteral("title"));
        const QJsonValue markdown = body.value(QStringLiteral("markdown"));
        // An edit replaces title and text together, so both must be sent. The text may be empty,
        // the title may not be blank.
        if (!revision || !title.isString() || title.toString().trimmed().isEmpty() || !markdown.isString())
            return failure("bad_request", 400);
        Note* note = findNote(body.value(QStringLiteral("id")).toString());
        if (!note)
            return failure("not_found", 404);
        if (*revision != note->revision)
            return failure("conflict", 409);
        // All checks are done by now, so a refused edit leaves the note untouched. The title keeps
        // its outer blanks; trimming served the check alone.
        note->title = title.toString();
        note->markdown = markdown.toString();
        ++note->revision;
        // Carries the raised revision, which the client needs for its next edit.
        return Reply::json(noteJson(*note));
    }

    static Reply reviews()
    {
        const QJsonArray list {
            QJsonObject { { QStringLiteral("id"), QStringLiteral("2026-W50") },
                { QStringLiteral("text"),
                    QStringLiteral("# A steady week\n\nYou kept **five mornings** of focused work and finished the "
                                   "first draft of chapter three.\n\n## Worth keeping\n\n- Walks after lunch\n- "
                                   "Planning the day the evening before\n\n## Next week\n\nRehearse the defense "
                                   "talk twice.") } },
            QJsonObject { { QStringLiteral("id"), QStringLiteral("2026-W49") },
                { QStringLiteral("text"),
                    QStringLiteral("# Busy but calm\n\nFewer hours of study than planned, more sleep. The garden "
                                   "got its first tomatoes.") } },
        };
        return Reply::json(QJsonObject { { QStringLiteral("reviews"), list } });
    }

private:
    // The "note-" prefix must match the one install() gives a new note.
    static QJsonObject sectionJson(const Section& s)
    {
        return { { QStringLiteral("id"), s.id }, { QStringLiteral("title"), s.title },
            { QStringLiteral("hidden"), s.hidden }, { QStringLiteral("revision"), s.revision },
            { QStringLiteral("note_id"), QStringLiteral("note-") + s.id },
            { QStringLiteral("list_id"), QStringLiteral("list-") + s.id } };
    }
    static QJsonObject noteJson(const Note& n)
    {
        return { { QStringLiteral("id"), n.id }, { QStringLiteral("title"), n.title },
            { QStringLiteral("markdown"), n.markdown }, { QStringLiteral("revision"), n.revision } };
    }
    // The result points into the list and holds until the list is changed in size or cleared.
    Section* find(const QString& id)
    {
        for (Section& s : m_sections)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    const Note* findNote(const QString& id) const
    {
        for (const Note& n : m_notes)
            if (n.id == id)
                return &n;
        return nullptr;
    }
    // The cast is valid because this overload runs on a non-const Workspace. The const search does
    // not detach the list, so m_notes must not be shared with a copy while a caller writes through
    // the pointer.
    Note* findNote(const QString& id) { return const_cast<Note*>(std::as_const(*this).findNote(id)); }

    QList<Section> m_sections;
    QList<Note> m_notes;
};

} // namespace

void installDemoWorkspace(DemoService& demo)
{
    auto* workspace = new Workspace(&demo);
    // With nothing kept the object is empty and the seeded data stays.
    workspace->restore(demo.kept(QStringLiteral("workspace")).toObject());
    demo.keepAlong(QStringLiteral("workspace"), [workspace] { return workspace->kept(); });
    demo.route("GET", QStringLiteral("/api/sections"), [workspace](const Request&) { return workspace->sections(); });
    demo.route("POST", QStringLiteral("/api/sections/install"),
        [workspace](const Request& r) { return workspace->install(r); });
    demo.route("POST", QStringLiteral("/api/sections/visibility"),
        [workspace](const Request& r) { return workspace->visibility(r); });
    demo.route("GET", QStringLiteral("/api/notes"), [workspace](const Request& r) { return workspace->notes(r); });
    demo.route(
        "POST", QStringLiteral("/api/notes/edit"), [workspace](const Request& r) { return workspace->editNote(r); });
    demo.route("GET", QStringLiteral("/api/reviews"), [](const Request&) { return Workspace::reviews(); });
}

} // namespace testsupport
