/*
 * Lets the user set up the assistant's name, gender, character, language and voice and the user's
 * own name, and read the prompt. The state lives in the shared `Persona`: the page sends patches
 * through `_save` and rebuilds its cards when `Persona` reports a change. Name editors, the own
 * description and the voice picker are carried over a rebuild so that typing is not lost. A change
 * of language or of the assistant's gender first fits the host's voice and puts it back if the
 * save fails. Waiting code holds guarded pointers, since a page can close before the answer
 * arrives.
 */
#include "screens/persona_screen.h"

#include "alarm_ctl.h"
#include "base/async.h"
#include "l10n/l10n.h"
#include "screens/voice_picker.h"
#include "ui/capped_field.h"
#include "ui/controls.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "voice.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTextEdit>

#include <cmath>

Q_LOGGING_CATEGORY(lcPersonaScreen, "dorvo.persona.screen")

const std::array<PersonaLanguage, 5> kPersonaLanguages { {
    { "ru", "Русский" },
    { "en", "English" },
    { "es", "Español" },
    { "de", "Deutsch" },
    { "uk", "Українська" },
} };

// A code outside the table gets the name of the first entry, so the order of `kPersonaLanguages`
// also decides the fallback.
QString personaLanguageName(const QString& code)
{
    for (const PersonaLanguage& language : kPersonaLanguages)
        if (code == QLatin1String(language.code))
            return QString::fromUtf8(language.ownName);
    return QString::fromUtf8(kPersonaLanguages[0].ownName);
}

namespace {

constexpr MaterialIcon kArticle { 0xef42 };
constexpr int kCustomLine = 20; // px per line of the own description

// A save started from a stored callback: the page is passed in, so nothing the callback holds must
// outlive the wait.
QCoro::Task<bool> saveVia(QPointer<PersonaScreen> screen, QJsonObject patch)
{
    // A page that has gone counts as not saved, so the caller keeps its own state as it was.
    if (!screen)
        co_return false;
    co_return co_await screen->_save(std::move(patch));
}

// `lineHeight` is a factor of the 13 px font size: the default 1.4 gives lines of 18.2 px.
StyledText* mutedText(const QString& text, qreal lineHeight = 1.4)
{
    auto* view = new StyledText(text, textStyle(13, QFont::Normal, 13 * lineHeight));
    view->setColor(&AppTokens::muted);
    return view;
}

StyledText* cardTitle(const QString& text)
{
    auto* view = new StyledText(text, textStyle(16, QFont::Medium, 22));
    view->setHeading(true);
    return view;
}

QPushButton* textButton(const QString& label)
{
    auto* button = new QPushButton(label);
    button->setProperty("variant", QStringLiteral("text"));
    return button;
}

QWidget* space(int height)
{
    auto* gap = new QWidget;
    gap->setFixedHeight(height);
    return gap;
}

// Passing `box` to the constructor installs the layout on it, so the box owns the layout and
// callers need not set it.
QVBoxLayout* column(QWidget* box, QMargins margins = {})
{
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    return layout;
}

// The same name in all six forms: languages without cases keep one form.
NameCases sameInAll(const QString& name)
{
    NameCases cases;
    cases.forms.fill(name);
    return cases;
}

// The order must follow `NameCases::kKeys`, nominative first: `_open` and the editor's `redraw`
// pair labels with fields by index alone.
QStringList caseLabels()
{
    const auto texts = t();
    return { texts->caseNom(), texts->caseGen(), texts->caseDat(), texts->caseAcc(), texts->caseIns(),
        texts->casePre() };
}

// A one-line name field that drops line breaks as they arrive, pasted ones included.
QLineEdit* lineField(int maxLength)
{
    auto* field = new CappedLineEdit(maxLength);
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
            return;
        // Breaks before the cursor are counted while the old text is still in place, since
        // `setText` moves the cursor to the end. With "An", a break and "na" and the cursor at 4,
        // one break lies before it, so it lands at 3 in "Anna", still between the two last
        // letters.
        const int cursor = field->cursorPosition();
        const int before = int(text.left(cursor).count(QLatin1Char('\n')) + text.left(cursor).count(QLatin1Char('\r')));
        QString clean = text;
        clean.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        // This emits `textChanged` again; the nested call finds no break and returns, so the
        // handler cannot loop.
        field->setText(clean);
        field->setCursorPosition(cursor - before);
    });
    return field;
}

// An icon for a push button, drawn once in the colour of the theme in force.

// Read-only text that can be selected and copied, as tall as its content.
class SelectableText : public QTextEdit {
public:
    SelectableText(const QString& text, const QFont& font, qreal lineHeight)
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
        // Without a margin the document's height is the height of the text alone, which is what
        // `heightFor` hands to the layout.
        document()->setDocumentMargin(0);
        document()->setDefaultFont(font);
        setPlainText(text);
        // Formats are merged into text that is already there, so this has to follow
        // `setPlainText`. Proportional line height is given in percent: a factor of 1.4 becomes
        // 140.
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(lineHeight * 100, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(format);
        // The app's style sheet gives every text field its font; the text's own format wins over it.
        QTextCharFormat chars;
        chars.setFont(font, QTextCharFormat::FontPropertiesAll);
        cursor.mergeCharFormat(chars);
        // A new document size makes the layout ask for the size hint again.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
    }
    QSize sizeHint() const override { return { 200, heightFor(width()) }; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The ink of the theme in force, read when painting like the kit's own text.
        const QColor ink = tokens(this).ink;
        // The palette is set only when the ink differs. Setting it asks for another paint, so
        // doing it on each paint would keep the widget repainting.
        if (palette().color(QPalette::Text) != ink) {
            QPalette p = palette();
            p.setColor(QPalette::Text, ink);
            setPalette(p);
        }
        QTextEdit::paintEvent(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QTextEdit::resizeEvent(e);
        // A new width wraps the text anew and so changes the height it needs. Fixing the height
        // causes another resize; that pass finds the height already right and stops.
        const int height = heightFor(width());
        if (height != this->height())
            setFixedHeight(height);
    }

private:
    // Measures by laying out the document itself at the given width. The result is rounded up so
    // that the last line is not cut, 50.2 becoming 51, and both width and height stay at 1 or
    // more.
    int heightFor(int width) const
    {
        QTextDocument* doc = document();
        doc->setTextWidth(qMax(1, width));
        return qMax(1, int(std::ceil(doc->size().height())));
    }
};

} // namespace

// ---- The card on the settings page ----

PersonaCard::PersonaCard(QWidget* parent)
    : GlassCard({ .inset = QMargins(16, 4, 16, 4) }, parent)
{
    setObjectName(QStringLiteral("personaCard"));
    // The row keeps this callback, so it holds a guarded pointer and does nothing once the card
    // has gone.
    QPointer<PersonaCard> self(this);
    m_row = new NavRow({ .label = t()->personaTitle(),
        .detail = QString(),
        .leading = new BrandAvatar({ .size = 32 }),
        .onTap =
            [self] {
                if (self)
                    self->open();
            },
        .inset = QMargins() });
    m_row->setObjectName(QStringLiteral("personaRow"));
    setChild(m_row);
    redraw();
    // The card is already drawn without a voice; the name joins the row when the host has
    // answered.
    detach(loadVoice(), "persona load voice");
}

QCoro::Task<void> PersonaCard::loadVoice()
{
    QPointer<PersonaCard> self(this);
    // The name stays empty when the host fails to answer or when its voice speaks another language
    // than the persona. `redraw` then leaves the voice out of the line instead of showing one that
    // does not fit.
    std::optional<QString> name;
    try {
        const Voice& voice = voiceById(co_await AlarmCtl::voice());
        if (voice.lang == Persona::instance().lang())
            name = voice.name;
    } catch (...) {
        qCDebug(lcPersonaScreen) << "the host did not say its voice";
    }
    if (!self)
        co_return;
    self->m_voice = name;
    self->redraw();
}

// Joins name, gender, language and, when known, voice with middle dots. It reads `Persona` afresh,
// so the redraw at the end of `loadVoice` also brings in a changed name, gender or language.
void PersonaCard::redraw()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    QStringList parts { persona.nameIn(QStringLiteral("nom")),
        (persona.g() == u"f" ? texts->genderF() : texts->genderM()).toLower(), personaLanguageName(persona.lang()) };
    if (m_voice)
        parts.append(*m_voice);
    m_row->labelText()->setText(texts->personaTitle());
    m_row->detailText()->setText(parts.join(QStringLiteral(" · ")));
    m_row->detailText()->show();
}

void PersonaCard::open()
{
    auto* screen = new PersonaScreen;
    QPointer<PersonaCard> self(this);
    // The screen may have changed the voice; the card reads it again once the screen has gone.
    connect(screen, &QObject::destroyed, this, [self] {
        if (self)
            detach(self->loadVoice(), "persona load voice");
    });
    if (PageNavigator* navigator = PageNavigator::of(this)) {
        navigator->push(screen);
        return;
    }
    // Without a navigator the screen opens as a window of its own. Closing must delete it, both to
    // free it and to fire the `destroyed` signal that makes the card read the voice again.
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->show();
}

// ---- The name editor ----

NameEditor::NameEditor(Params params, QWidget* parent)
    : GlassCard({}, parent)
    , m_params(std::move(params))
{
    setObjectName(QStringLiteral("nameEditor"));
    const auto texts = t();
    auto* body = new QWidget;
    QVBoxLayout* col = column(body);

    m_label = cardTitle(m_params.label);
    m_label->setObjectName(QStringLiteral("label"));
    col->addWidget(m_label);
    col->addWidget(space(AppSpace::sm));

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_name = lineField(kMaxName);
    m_name->setObjectName(QStringLiteral("name"));
    // The text is set before `textChanged` is connected further down: `redraw` touches widgets
    // that do not exist at this point.
    m_name->setText(m_params.forms.value(u"nom"));
    row->addWidget(m_name, 1);
    row->addSpacing(10);
    auto segment = [this](const QString& value, const QString& text) {
        auto* button = new QPushButton(text);
        button->setObjectName(QStringLiteral("gender-") + value);
        button->setCheckable(true);
        button->setFixedHeight(32);
        // A click has already toggled the button by itself. `redraw` puts the pair back to the
        // gender in `m_params`, so the tint moves when new parameters arrive and not on the tap
        // alone.
        connect(button, &QPushButton::clicked, this, [this, value] {
            if (m_params.enabled && value != m_params.gender && m_params.onGender)
                m_params.onGender(value);
            redraw();
        });
        return button;
    };
    m_male = segment(QStringLiteral("m"), texts->genderM());
    m_female = segment(QStringLiteral("f"), texts->genderF());
    styleAsSegments({ m_male, m_female });
    row->addWidget(m_male);
    row->addWidget(m_female);
    col->addLayout(row);

    col->addWidget(space(6));
    m_note = mutedText(m_params.note, 1.35);
    m_note->setObjectName(QStringLiteral("note"));
    col->addWidget(m_note);

    // The saved forms on one line, tappable to correct them.
    auto* caseBody = new QWidget;
    auto* caseRow = new QHBoxLayout(caseBody);
    caseRow->setContentsMargins(0, AppSpace::sm, 0, AppSpace::sm);
    m_caseText = mutedText(QString());
    caseRow->addWidget(m_caseText, 1);
    caseRow->addWidget(new KevaIcon({ .glyph = KevaGlyph::edit, .color = &AppTokens::muted, .size = 18 }));
    auto* casePress = new KevaPress({ .child = caseBody, .onTap = [this] {
                                         if (m_params.enabled)
                                             _open(m_params.forms);
                                     } });
    casePress->setObjectName(QStringLiteral("caseLine"));
    m_caseLine = casePress;
    col->addWidget(m_caseLine);

    m_actions = new QWidget;
    QVBoxLayout* actions = column(m_actions, QMargins(0, 14, 0, 0));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    m_cancel = textButton(texts->actionCancel());
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Restoring the saved name is enough: the text change triggers `redraw`, which finds nothing
    // changed and hides the buttons.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_name->setText(m_params.forms.value(u"nom")); });
    m_next = new QPushButton;
    m_next->setObjectName(QStringLiteral("next"));
    connect(m_next, &QPushButton::clicked, this, [this] { detach(_next(), "persona next"); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_next);
    actions->addLayout(buttons);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("proposing"));
    // A range from 0 to 0 makes the bar a busy indicator, as the length of the wait is unknown.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    actions->addWidget(space(AppSpace::xs));
    actions->addWidget(m_progress);
    col->addWidget(m_actions);

    m_open = new QWidget;
    m_openColumn = column(m_open, QMargins(0, 10, 0, 0));
    m_openLine = mutedText(QString(), 1.35);
    m_openLine->setObjectName(QStringLiteral("caseMessage"));
    // The message and the gap take places 0 and 1 of this column. `_open` inserts its first field
    // at 2, so an item added above the buttons here requires a change there.
    m_openColumn->addWidget(m_openLine);
    m_openColumn->addWidget(space(6));
    auto* openButtons = new QHBoxLayout;
    openButtons->setSpacing(6);
    openButtons->addStretch(1);
    m_openCancel = textButton(texts->actionCancel());
    m_openCancel->setObjectName(QStringLiteral("casesCancel"));
    // `setText` emits nothing when the name already equals the saved one, as after a tap on the
    // case line. The explicit `redraw` covers that case.
    connect(m_openCancel, &QPushButton::clicked, this, [this] {
        m_proposed = false;
        m_message.reset();
        close();
        m_name->setText(m_params.forms.value(u"nom"));
        redraw();
    });
    m_openSave = new QPushButton(texts->actionSave());
    m_openSave->setObjectName(QStringLiteral("casesSave"));
    connect(m_openSave, &QPushButton::clicked, this, [this] { detach(_saveCases(), "persona save cases"); });
    openButtons->addWidget(m_openCancel);
    openButtons->addWidget(m_openSave);
    m_openColumn->addLayout(openButtons);
    col->addWidget(m_open);

    connect(m_name, &QLineEdit::textChanged, this, [this] { redraw(); });
    // Return does what the button would do and is ignored when the button is hidden or disabled:
    // with an unchanged or blank name, or while forms are being proposed.
    connect(m_name, &QLineEdit::returnPressed, this, [this] {
        if (m_next->isVisible() && m_next->isEnabled())
            detach(_next(), "persona next");
    });
    setChild(body);
    redraw();
}

NameEditor::~NameEditor() = default;

// Takes new saved values and callbacks but leaves the name field and any open case fields alone,
// so a page redraw does not wipe what is being typed.
void NameEditor::setParams(Params params)
{
    m_params = std::move(params);
    redraw();
}

// Compares the trimmed text with the saved nominative, so a trailing blank alone is no change.
bool NameEditor::changed() const
{
    return m_name->text().trimmed() != m_params.forms.value(u"nom");
}

// Asks for the persona's language at the moment of the call, so a switch made while the editor is
// open also changes what the next button says and does.
bool NameEditor::declines() const
{
    return Persona::instance().lang() == u"ru";
}

// Derives the whole look from the parameters, the typed text and the open fields. Three blocks
// exclude one another: the case fields while open, the action buttons while closed with a changed
// name, and the case line while closed, unchanged and in a language with cases.
void NameEditor::redraw()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    // Every word follows a change of the assistant's language while the editor is open.
    m_label->setText(m_params.label);
    m_male->setText(texts->genderM());
    m_female->setText(texts->genderF());
    m_cancel->setText(texts->actionCancel());
    m_openCancel->setText(texts->actionCancel());
    m_openSave->setText(texts->actionSave());
    const QStringList labels = caseLabels();
    // A closed editor has no fields, so nothing happens here. For an open one the caption is found
    // through the box that it shares with its field.
    for (qsizetype i = 0; i < m_fields.size() && i < labels.size(); ++i) {
        m_fields[i]->setAccessibleName(labels[i]);
        if (auto* caption = m_fields[i]->parentWidget()->findChild<StyledText*>())
            caption->setText(labels[i]);
    }
    m_note->setText(m_params.note);
    m_name->setReadOnly(!(m_params.enabled && !m_proposing));
    m_name->setEnabled(m_params.enabled);
    for (QPushButton* button : { m_male, m_female }) {
        // A gender other than "f" selects the male segment, so one of the two is always marked.
        const bool selected = button == (m_params.gender == u"f" ? m_female : m_male);
        // A segment of the pair: the chosen one tinted, without a tick.
        button->setChecked(selected);
        button->setEnabled(m_params.enabled);
    }

    const bool open = isOpen();
    const bool isChanged = changed();
    // Hidden only because the language has no cases, the line keeps its room: a language switch then
    // changes no height above the language list, and the pointer stays on the language it chose.
    QSizePolicy casePolicy = m_caseLine->sizePolicy();
    casePolicy.setRetainSizeWhenHidden(!open && !isChanged);
    m_caseLine->setSizePolicy(casePolicy);
    m_caseLine->setVisible(!open && declines() && !isChanged);
    // Starts at 1 because form 0 is the nominative, which the name field already shows.
    QStringList rest;
    for (size_t i = 1; i < NameCases::kKeys.size(); ++i)
        rest.append(m_params.forms.forms[i]);
    m_caseText->setText(texts->personaCases() + QStringLiteral(": ") + rest.join(QStringLiteral(", ")));
    m_caseLine->setEnabled(m_params.enabled);

    m_actions->setVisible(!open && isChanged);
    m_cancel->setEnabled(!m_proposing);
    m_next->setEnabled(!m_proposing && m_params.enabled && !m_name->text().trimmed().isEmpty());
    m_next->setText(m_proposing ? texts->personaCasesProposing(persona.nameIn(QStringLiteral("nom")))
            : declines()        ? texts->personaCasesPropose()
                                : texts->actionSave());
    m_progress->setVisible(m_proposing);

    m_open->setVisible(open);
    // A failure message takes the place of the usual hint and is tinted to stand out; the hint
    // itself depends on whether the forms were proposed or opened by hand.
    if (m_message) {
        m_openLine->setText(*m_message);
        m_openLine->setColor(&AppTokens::amber);
    } else {
        m_openLine->setText(m_proposed ? texts->personaCasesCheck(persona.nameIn(QStringLiteral("nom")), persona.g())
                                       : texts->personaCases());
        m_openLine->setColor(&AppTokens::muted);
    }
    m_openSave->setEnabled(m_params.enabled);
}

// Takes the typed name one step further: in a language with cases it asks for proposed forms and
// opens them for checking, elsewhere it saves the same spelling in all forms. A blank name does
// nothing.
QCoro::Task<void> NameEditor::_next()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        co_return;
    if (!declines()) {
        // The page shows a fresh editor once the new name is saved; nothing here waits for it.
        if (m_params.onSave)
            detach(m_params.onSave(sameInAll(name)), "persona name save");
        co_return;
    }
    QPointer<NameEditor> self(this);
    // Set before the wait and drawn at once: the name becomes read-only and the next button is
    // disabled, so no second request can start and the name cannot drift from the one sent.
    m_proposing = true;
    m_message.reset();
    redraw();
    std::optional<NameCases> proposed;
    try {
        proposed = co_await Persona::instance().proposeCases(name, m_params.gender);
    } catch (...) {
        qCDebug(lcPersonaScreen) << "no case forms were proposed";
    }
    if (!self)
        co_return;
    // Both outcomes open the fields, so the user can always go on. Without a proposal each form
    // starts as the typed name and the message tells what happened. `m_proposed` and `m_message`
    // are set first because `_open` redraws with them.
    if (proposed) {
        // The user's own spelling stays the nominative whatever the server made of it.
        proposed->forms[0] = name;
        m_proposed = true;
        _open(*proposed);
    } else {
        m_message = t()->personaCasesFailed();
        _open(sameInAll(name));
    }
    // Cleared after either outcome; if it stayed set, the name would remain read-only and the bar
    // would keep running.
    m_proposing = false;
    redraw();
}

// Replaces any fields already open with a fresh set filled from `forms`, which makes a repeated
// call harmless.
void NameEditor::_open(const NameCases& forms)
{
    close();
    const QStringList labels = caseLabels();
    // The fields go between the message line and the buttons.
    int at = 2;
    for (size_t i = 0; i < NameCases::kKeys.size(); ++i) {
        auto* caption = mutedText(labels[qsizetype(i)]);
        auto* field = lineField(kMaxName);
        field->setObjectName(QStringLiteral("case-") + QLatin1String(NameCases::kKeys[i]));
        field->setText(forms.forms[i]);
        field->setAccessibleName(labels[qsizetype(i)]);
        auto* box = new QWidget;
        QVBoxLayout* boxColumn = column(box, QMargins(0, 0, 0, AppSpace::sm));
        boxColumn->setSpacing(2);
        boxColumn->addWidget(caption);
        boxColumn->addWidget(field);
        // The index grows with each box, so the fields stand in the order of the keys: the
        // nominative at 2, the next at 3, and the buttons move down behind them.
        m_openColumn->insertWidget(at++, box);
        m_fields.append(field);
    }
    // Comes before the focus is set, as it makes the block around the new fields visible.
    redraw();
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

// Removes the fields but neither redraws nor touches the name, the proposal mark or the message;
// callers do that as they need. The list is emptied at once, so later code does not reach boxes
// that are waiting for deletion.
void NameEditor::close()
{
    for (QLineEdit* field : std::as_const(m_fields)) {
        QWidget* box = field->parentWidget();
        box->hide();
        m_openColumn->removeWidget(box);
        box->deleteLater();
    }
    m_fields.clear();
}

QCoro::Task<void> NameEditor::_saveCases()
{
    NameCases forms;
    // It is all or nothing: one blank form ends the call before anything is sent, and the fields
    // stay open with their text.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        forms.forms[size_t(i)] = m_fields[i]->text().trimmed();
        if (forms.forms[size_t(i)].isEmpty())
            co_return;
    }
    // A closed editor passes the loop above with no fields at all and is stopped here, so a set of
    // empty forms is not saved.
    if (m_fields.size() != qsizetype(NameCases::kKeys.size()) || !m_params.onSave)
        co_return;
    QPointer<NameEditor> self(this);
    const bool saved = co_await m_params.onSave(forms);
    // After a failed save the fields stay open with the typed forms, ready for another try.
    if (saved && self) {
        self->close();
        self->redraw();
    }
}

// ---- The persona page ----

PersonaScreen::PersonaScreen(QWidget* parent)
    : SubPage({ .title = t()->personaTitle(),
                  .subtitle
                  = t()->personaSubtitle(Persona::instance().nameIn(QStringLiteral("nom")), Persona::instance().g()) },
        parent)
{
    setObjectName(QStringLiteral("personaScreen"));
    auto* holder = new QWidget;
    m_column = column(holder);
    addChild(holder);
    // Draws from what `Persona` already holds. The signal is connected before the refresh starts,
    // so changes it brings reach the page.
    redraw();
    connect(&Persona::instance(), &Persona::dataChanged, this, &PersonaScreen::redraw);
    detach(Persona::instance().refresh(), "persona refresh");
}

PersonaScreen::~PersonaScreen() = default;

// The key holds the last saved nominative. While it is the same, the editor is updated in place
// and keeps its typing; once a new name is saved, say "p-Mira" becoming "p-Nora", a fresh, closed
// editor starts from that name. The caller has to put the returned editor into the column.
NameEditor* PersonaScreen::editorFor(NameEditor* current, const QString& key, NameEditor::Params params)
{
    if (current && current->property("identity").toString() == key) {
        current->setParams(std::move(params));
        return current;
    }
    if (current) {
        current->hide();
        current->deleteLater();
    }
    auto* editor = new NameEditor(std::move(params));
    editor->setProperty("identity", key);
    return editor;
}

void PersonaScreen::redraw()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    const QString nom = persona.nameIn(QStringLiteral("nom"));
    header()->titleText()->setText(texts->personaTitle());
    if (header()->subtitleText())
        header()->subtitleText()->setText(texts->personaSubtitle(nom, persona.g()));

    // Keep what outlives a redraw; the rest goes once the event that caused the redraw is over.
    for (QWidget* keep : { static_cast<QWidget*>(m_assistant.data()), static_cast<QWidget*>(m_user.data()), m_customBox,
             m_voicePicker.data() }) {
        // The description box and the voice picker sit inside cards that are deleted below. Moving
        // them under the page first keeps them from being deleted along with their card.
        if (keep) {
            m_column->removeWidget(keep);
            keep->setParent(this);
            keep->hide();
        }
    }
    for (const QPointer<QWidget>& part : std::as_const(m_parts)) {
        if (part) {
            m_column->removeWidget(part);
            part->hide();
            part->deleteLater();
        }
    }
    m_parts.clear();
    // What is left are bare layout items. `takeAt` hands over ownership, so they are deleted here.
    while (QLayoutItem* item = m_column->takeAt(0))
        delete item;

    auto add = [this](QWidget* widget) {
        m_column->addWidget(widget);
        widget->show();
        // Whatever is listed in `m_parts` is thrown away by the next redraw. The two editors are
        // left out, which works only because `m_assistant` and `m_user` are assigned before `add`
        // is called with them.
        if (widget != m_assistant && widget != m_user)
            m_parts.append(widget);
    };
    auto gap = [&add](int height) { add(space(height)); };

    QPointer<PersonaScreen> self(this);
    add(new SectionTitle({ .title = texts->personaSectionAssistant() }));
    const NameCases names = persona.names();
    const QString assistantKey = QStringLiteral("p-") + names.value(u"nom");
    // While a save runs, `enabled` is false and the editor takes no input. The assistant's gender
    // goes through `changeGender`, because its voice has to follow.
    m_assistant = editorFor(m_assistant, assistantKey,
        { .label = texts->personaName(),
            .gender = persona.g(),
            .note = texts->personaGenderNote(),
            .forms = names,
            .onSave =
                [self](NameCases forms) {
                    return saveVia(self, QJsonObject { { QStringLiteral("name"), forms.toJson() } });
                },
            .onGender =
                [self](QString gender) {
                    if (self)
                        detach(self->changeGender(gender), "persona change gender");
                },
            .enabled = !m_saving });
    m_assistant->setObjectName(QStringLiteral("assistantName"));
    add(m_assistant);
    gap(AppSpace::md);
    add(_character());
    gap(AppSpace::md);
    add(_language());
    gap(AppSpace::md);
    add(voiceCard());

    add(new SectionTitle({ .title = texts->personaSectionYou() }));
    const NameCases userNames = persona.userNames();
    // The user's name and gender are nested under "user" in the patch, while the assistant's stand
    // at the top level. No voice depends on the user's gender, so it is saved directly.
    m_user = editorFor(m_user, QStringLiteral("u-") + userNames.value(u"nom"),
        { .label = texts->personaYourName(),
            .gender = persona.ug(),
            .note = texts->personaYourGenderNote(nom),
            .forms = userNames,
            .onSave =
                [self](NameCases forms) {
                    return saveVia(self,
                        QJsonObject {
                            { QStringLiteral("user"), QJsonObject { { QStringLiteral("name"), forms.toJson() } } } });
                },
            .onGender =
                [self](QString gender) {
                    detach(saveVia(self,
                               QJsonObject {
                                   { QStringLiteral("user"), QJsonObject { { QStringLiteral("gender"), gender } } } }),
                        "persona save");
                },
            .enabled = !m_saving });
    m_user->setObjectName(QStringLiteral("userName"));
    add(m_user);
    gap(AppSpace::lg);
    add(promptButton());
}

QWidget* PersonaScreen::_character()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    const QString g = persona.g();
    const QString current = persona.preset();
    struct Preset {
        const char* value;
        QString title;
        QString note;
    };
    const Preset presets[] = {
        { "brisko", texts->presetBrisko(g), texts->presetBriskoNote() },
        { "calm", texts->presetCalm(g), texts->presetCalmNote() },
        { "caring", texts->presetCaring(g), texts->presetCaringNote() },
        { "humor", texts->presetHumor(), texts->presetHumorNote() },
        { "business", texts->presetBusiness(g), texts->presetBusinessNote() },
        { "custom", texts->presetCustom(), texts->presetCustomNote() },
    };
    auto* body = new QWidget;
    QVBoxLayout* col = column(body);
    col->addWidget(cardTitle(texts->personaCharacter()));
    col->addWidget(space(AppSpace::xxs));
    col->addWidget(mutedText(texts->personaCharacterNote()));
    col->addWidget(space(AppSpace::xs));
    QPointer<PersonaScreen> self(this);
    for (const Preset& preset : presets) {
        const QString value = QString::fromLatin1(preset.value);
        const bool selected = value == current;
        // The selected row and, during a save, all rows get an empty callback, so a tap cannot
        // send the same preset twice or overlap two saves.
        std::function<void()> tap;
        if (!m_saving && !selected)
            tap = [self, value] {
                detach(saveVia(self, QJsonObject { { QStringLiteral("preset"), value } }), "persona save");
            };
        auto* row = new RadioRow(
            { .title = preset.title, .subtitle = preset.note, .selected = selected, .onTap = std::move(tap) });
        row->setObjectName(QStringLiteral("preset-") + value);
        col->addWidget(row);
    }
    // With another preset the box is not placed in the card. `redraw` has left it hidden under the
    // page, so unsaved typing is back when this preset is chosen again.
    if (current == u"custom") {
        if (!m_customBox) {
            // Made on first use with the saved text; kept while the page lives so typing survives redraws.
            m_customBox = new QWidget;
            m_customBox->setObjectName(QStringLiteral("customBox"));
            QVBoxLayout* box = column(m_customBox, QMargins(0, 6, 0, 0));
            box->setSpacing(AppSpace::xxs);
            auto* custom = new CappedTextEdit(kMaxCustom);
            m_custom = custom;
            m_custom->setObjectName(QStringLiteral("custom"));
            m_custom->setPlaceholderText(texts->presetCustomHint());
            m_custom->setPlainText(persona.custom());
            m_customCounter = lengthCounter(custom);
            m_customCounter->setObjectName(QStringLiteral("customCounter"));
            auto fit = [this] {
                // The height follows the line count between 2 and 6 lines: one line still gives 2
                // * 20 + 18 = 58 px, and nine lines stop at 6 * 20 + 18 = 138 px.
                const int lines = qBound(2, int(m_custom->document()->lineCount()), 6);
                m_custom->setFixedHeight(lines * kCustomLine + 18);
            };
            connect(m_custom, &QPlainTextEdit::textChanged, m_customBox, fit);
            // The saved text was filled in before the signal was connected, so the first fit has
            // to be called by hand.
            fit();
            auto* row = new QHBoxLayout;
            row->addWidget(m_customCounter, 1);
            m_customSave = new QPushButton(texts->actionSave());
            m_customSave->setObjectName(QStringLiteral("customSave"));
            connect(m_customSave, &QPushButton::clicked, this, [this] { detach(saveCustom(), "persona save custom"); });
            row->addWidget(m_customSave);
            box->addWidget(m_custom);
            box->addLayout(row);
        }
        // The button outlives redraws, so its state is set on each pass and not just when it is
        // made.
        m_customSave->setEnabled(!m_saving);
        col->addWidget(m_customBox);
        // Needed because `redraw` hid the box while moving it out of the old card.
        m_customBox->show();
    }
    auto* card = new GlassCard({ .child = body });
    card->setObjectName(QStringLiteral("characterCard"));
    return card;
}

// Languages are listed under their own names, so a reader finds theirs whatever the page's
// language is. A tap goes through `changeLanguage` instead of a plain save, since the voice has to
// speak the new language.
QWidget* PersonaScreen::_language()
{
    const auto texts = t();
    const Persona& persona = Persona::instance();
    auto* body = new QWidget;
    QVBoxLayout* col = column(body);
    col->addWidget(cardTitle(texts->personaLanguage()));
    col->addWidget(space(AppSpace::xxs));
    col->addWidget(mutedText(texts->personaLanguageNote(persona.nameIn(QStringLiteral("gen")))));
    col->addWidget(space(AppSpace::xs));
    const QString current = persona.lang();
    QPointer<PersonaScreen> self(this);
    for (const PersonaLanguage& language : kPersonaLanguages) {
        const QString code = QString::fromLatin1(language.code);
        const bool selected = code == current;
        std::function<void()> tap;
        if (!m_saving && !selected)
            tap = [self, code] {
                if (self)
                    detach(self->changeLanguage(code), "persona change language");
            };
        auto* row = new RadioRow(
            { .title = QString::fromUtf8(language.ownName), .selected = selected, .onTap = std::move(tap) });
        row->setObjectName(QStringLiteral("lang-") + code);
        col->addWidget(row);
    }
    auto* card = new GlassCard({ .child = body });
    card->setObjectName(QStringLiteral("languageCard"));
    return card;
}

QWidget* PersonaScreen::voiceCard()
{
    const auto texts = t();
    auto* body = new QWidget;
    QVBoxLayout* col = column(body);
    col->addWidget(cardTitle(texts->settingsVoice()));
    col->addWidget(space(AppSpace::xxs));
    col->addWidget(mutedText(texts->settingsVoiceNote()));
    col->addWidget(space(6));
    // A new language or gender starts the list afresh: it moves to a voice that fits.
    const Persona& persona = Persona::instance();
    // The key joins language and gender, as in "voices-en-f". While both stay the same the picker
    // is reused, so other redraws do not restart it.
    const QString key = QStringLiteral("voices-") + persona.lang() + QLatin1Char('-') + persona.g();
    if (!m_voicePicker || m_voicePicker->property("identity").toString() != key) {
        if (m_voicePicker) {
            m_voicePicker->hide();
            m_voicePicker->deleteLater();
        }
        m_voicePicker = new VoicePicker;
        m_voicePicker->setProperty("identity", key);
    }
    col->addWidget(m_voicePicker);
    m_voicePicker->show();
    auto* card = new GlassCard({ .child = body });
    card->setObjectName(QStringLiteral("voiceCard"));
    return card;
}

QWidget* PersonaScreen::promptButton()
{
    auto* button = textButton(t()->personaPromptButton());
    button->setObjectName(QStringLiteral("promptButton"));
    // The icon is painted in the ink of this moment; the button is built anew on each redraw and
    // then takes the current colour.
    button->setIcon(tintedIcon(kArticle, tokens(this).ink, 18));
    connect(button, &QPushButton::clicked, this, [this] { pushPage(new PromptScreen); });
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(button);
    line->addStretch(1);
    return row;
}

void PersonaScreen::pushPage(QWidget* page)
{
    if (PageNavigator* navigator = PageNavigator::of(this)) {
        navigator->push(page);
        return;
    }
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->show();
}

// Sends a patch and reports whether it was stored; a failed save becomes a toast and false instead
// of an exception. The result is returned even when the page has closed during the wait.
QCoro::Task<bool> PersonaScreen::_save(QJsonObject patch)
{
    QPointer<PersonaScreen> self(this);
    // Set before the redraw, which then builds the controls disabled for the time of the save.
    m_saving = true;
    redraw();
    bool saved = false;
    try {
        co_await Persona::instance().save(patch);
        saved = true;
    } catch (...) {
        qCDebug(lcPersonaScreen) << "the persona was not saved";
    }
    if (self) {
        if (!saved)
            toast(self, t()->notSavedOffline());
        // Reset before the redraw, on success and failure alike; otherwise the rebuilt controls
        // would stay locked.
        self->m_saving = false;
        self->redraw();
    }
    co_return saved;
}

// Leaves the host's voice alone when language and gender both match, and picks another if either
// differs. Errors are not caught here: `changeVoiced` relies on them to stop before the persona is
// touched.
QCoro::Task<void> PersonaScreen::_fitVoice(QString lang, QString gender)
{
    const Voice& current = voiceById(co_await AlarmCtl::voice());
    if (current.lang == lang && current.gender == gender)
        co_return;
    co_await setVoice(voiceFor(lang, gender).id);
}

QCoro::Task<void> PersonaScreen::changeLanguage(QString lang)
{
    return changeVoiced(QJsonObject { { "lang", lang } }, lang, Persona::instance().g());
}

QCoro::Task<void> PersonaScreen::changeGender(QString gender)
{
    return changeVoiced(QJsonObject { { "gender", gender } }, Persona::instance().lang(), gender);
}

// Changes voice and persona as a pair, in this order: note the old voice, fit the new one, save
// the persona, and on failure go back to the old voice. Saving first could leave a persona whose
// voice does not match it.
QCoro::Task<void> PersonaScreen::changeVoiced(QJsonObject patch, QString lang, QString gender)
{
    QPointer<PersonaScreen> self(this);
    QString previous;
    try {
        previous = co_await AlarmCtl::voice();
        co_await _fitVoice(lang, gender);
    } catch (...) {
        // Without the host's voice nothing is changed, and nothing is said.
        qCDebug(lcPersonaScreen) << "the voice could not be fitted";
        co_return;
    }
    bool saved = false;
    // Closing the page does not cancel the change: the patch then goes straight to `Persona`,
    // without the toast and redraw that need a page. A failure there leaves `saved` false, so the
    // voice is still put back.
    if (self) {
        saved = co_await self->_save(patch);
    } else {
        try {
            co_await Persona::instance().save(patch);
            saved = true;
        } catch (...) {
        }
    }
    if (saved)
        co_return;
    try {
        co_await setVoice(previous);
    } catch (...) {
        qCDebug(lcPersonaScreen) << "the previous voice could not be restored";
    }
}

QCoro::Task<void> PersonaScreen::saveCustom()
{
    // The field is made when the custom preset is first shown; before that there is nothing to
    // save.
    if (!m_custom)
        co_return;
    QPointer<PersonaScreen> self(this);
    QJsonObject patch;
    patch.insert(QStringLiteral("custom"), m_custom->toPlainText().trimmed());
    const bool saved = co_await _save(patch);
    // Success alone is announced here, since `_save` has already shown a toast for a failure.
    if (saved && self)
        toast(self, t()->personaSaved());
}

// ---- The prompt page ----

PromptScreen::PromptScreen(QWidget* parent)
    : SubPage({ .title = t()->personaPromptTitle(),
                  .subtitle = t()->personaPromptNote(Persona::instance().nameIn(QStringLiteral("nom"))) },
        parent)
{
    setObjectName(QStringLiteral("promptScreen"));
    auto* holder = new QWidget;
    m_holder = column(holder);
    addChild(holder);
    // Has to come last: `_load` redraws before its first wait and needs `m_holder` by then.
    detach(_load(), "persona load");
}

QCoro::Task<void> PromptScreen::_load()
{
    QPointer<PromptScreen> self(this);
    // A retry clears the old error first, so the redraw swaps the error box for the loading sign
    // while the new request runs.
    m_error = nullptr;
    redraw();
    try {
        const QString text = co_await Persona::instance().prompt();
        // The page may have closed during the wait, so both the normal path and the error path
        // check for it before they store anything.
        if (!self)
            co_return;
        self->m_text = text;
    } catch (...) {
        if (!self)
            co_return;
        self->m_error = std::current_exception();
    }
    self->redraw();
}

// Shows one of three contents, tested in this order: the error, the loading sign while there is no
// text, or the prompt itself.
void PromptScreen::redraw()
{
    // The retry button lies inside this content and its click leads straight here, so the old
    // content is hidden now and deleted once that click has been handled.
    if (m_content) {
        m_holder->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    QWidget* content = nullptr;
    if (m_error) {
        QPointer<PromptScreen> self(this);
        content = new ErrorBox(m_error, [self] {
            if (self)
                detach(self->_load(), "persona load");
        });
        content->setObjectName(QStringLiteral("promptError"));
    } else if (!m_text) {
        content = new Loading({ .inset = QMargins(24, 24, 24, 24) });
        content->setObjectName(QStringLiteral("promptLoading"));
    } else {
        QFont mono(QStringLiteral("monospace"));
        // The hint asks for a fixed-width substitute when no font of that family name is
        // installed.
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(12);
        auto* text = new SelectableText(*m_text, mono, 1.4);
        text->setObjectName(QStringLiteral("promptText"));
        content = new GlassCard({ .child = text });
        content->setObjectName(QStringLiteral("promptCard"));
    }
    m_content = content;
    m_holder->addWidget(content);
}
