/*
 * Signs the user in by password, by mailed code, or by a password followed by a mailed code. The
 * screen asks the service which methods it offers, shows a loading page meanwhile, and then puts
 * up the matching form or a page with a retry button. Each form keeps its state in members, and
 * its sync() writes the whole view from them, so a handler changes members first and calls sync()
 * last. A submit is a coroutine that marks the form busy, awaits the service and checks that the
 * form still exists before touching it again. Both forms share the one service object the screen
 * creates.
 */
#include "screens/sign_in.h"

#include "base/async.h"
#include "l10n/l10n.h"
#include "platform/links.h"
#include "screens/sign_out.h"
#include "sovel_session.h"
#include "ui/flow_layout.h"
#include "ui/frame_mark.h"
#include "ui/icons.h"
#include "ui/states.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QAccessible>
#include <QtGui/QGuiApplication>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtGui/QRegularExpressionValidator>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>
#include <QtWidgets/QToolButton>

#include <utility>

namespace {

// Shared by all password forms in the process and read when a rate-limit timer starts, so a change
// does not affect a timer already running.
int rateLimitMs = PasswordForm::kRateLimitMs;

constexpr MaterialIcon kVisibility { 0xe8f4 };
constexpr MaterialIcon kVisibilityOff { 0xe8f5 };

// One or more characters that are neither white space nor "@", an "@", and again such characters.
// \z rather than $, which would also let a trailing line break through.
const QRegularExpression& emailPattern()
{
    // Compiled once, on first use. The Unicode option widens \s from ASCII white space to all
    // Unicode white space, so a no-break space inside an address is refused too.
    static const QRegularExpression pattern(
        QStringLiteral("^[^\\s@]+@[^\\s@]+\\z"), QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Expects text the caller has already trimmed, as white space at either end fails the pattern. The
// limit counts UTF-8 bytes, not characters: 130 Cyrillic letters already take 260 bytes and are
// refused.
bool isEmailAddress(const QString& trimmed)
{
    return emailPattern().match(trimmed).hasMatch() && trimmed.toUtf8().size() <= 254;
}

// How much the desktop enlarges text: its font DPI over the reference of 96 (with Qt's high-DPI
// scaling on, the whole window scales instead and this stays 1).
qreal textScale()
{
    // For example, 144 DPI gives 1.5. With no screen there is nothing to measure and text counts
    // as normal size.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() / 96.0 : 1.0;
}

// Tells assistive technology that a text appeared, as a live region would.
void announce(QWidget* widget)
{
    // isVisible() also needs the ancestors to be shown, so a message set while a form is still
    // being built stays silent.
    if (!widget->isVisible())
        return;
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

QPushButton* textButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setProperty("variant", QStringLiteral("text"));
    button->setObjectName(QLatin1String(name));
    // In a dialog, Qt lets an auto-default button react to Enter; here Enter belongs to the
    // fields' own handlers.
    button->setAutoDefault(false);
    return button;
}

StyledText* messageText(QWidget* parent, const char* name)
{
    // The form's message under the fields: 15 px, in `danger`.
    auto* text = new StyledText(QString(), textStyle(15, QFont::Normal, 21), parent);
    text->setObjectName(QLatin1String(name));
    // Names the token rather than a fixed colour, so the text follows a change of theme.
    text->setColor(&AppTokens::danger);
    // Starting hidden is what makes the first message count as newly appeared in setMessage().
    text->hide();
    return text;
}

void setMessage(StyledText* text, const std::optional<QString>& message)
{
    // Worked out before the text and visibility change below, since afterwards the comparison
    // could no longer tell old from new. sync() passes the same message again and again; without
    // this check a screen reader would repeat it each time.
    const bool appeared = message && (text->isHidden() || text->text() != *message);
    text->setText(message.value_or(QString()));
    text->setVisible(message.has_value());
    if (appeared)
        announce(text);
}

// A form that appears takes the keys in its first open field, unless the user is already typing
// somewhere else in the window.
void focusFirstField(QWidget* form, AuthField* first)
{
    // The window remembers its focus widget even while it is not the active window, so this also
    // respects a field the user left in order to switch to another program.
    QWidget* focused = form->window()->focusWidget();
    if (focused && focused != form->window() && focused->isVisible() && !form->isAncestorOf(focused))
        return;
    // A visible widget of the form that already has the focus keeps it, so the user is not thrown
    // back to the first field.
    if (focused && form->isAncestorOf(focused) && focused->isVisible())
        return;
    // isVisibleTo() asks whether the field would show together with the form, so a field hidden
    // for the current step is passed over.
    if (first && first->isVisibleTo(form))
        first->edit()->setFocus(Qt::OtherFocusReason);
}

// Removes the keyboard focus from whatever holds it inside `scope`.
void dropFocus(QWidget* scope)
{
    // Covers the active window. The second test below covers a window that is inactive but would
    // give the focus back to the same widget when it is activated again.
    QWidget* focused = QApplication::focusWidget();
    if (focused && scope->isAncestorOf(focused))
        focused->clearFocus();
    if (QWidget* window = scope->window(); window && scope->isAncestorOf(window->focusWidget()))
        window->focusWidget()->clearFocus();
}

// A Material glyph as an icon, drawn at paint time from the tokens in force, so it follows the theme.
class GlyphIconEngine : public QIconEngine {
public:
    // The context widget is held through a QPointer because icons are copied freely and an engine
    // may outlive the widget whose theme it reads.
    GlyphIconEngine(AppIcon icon, QWidget* context)
        : m_icon(icon)
        , m_context(context)
    {
    }
    // The on/off state is ignored: a button with two looks gets a new icon with another glyph
    // instead. The shorter side of the rectangle sets the glyph size, so it is not stretched.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const AppTokens& t = tokens(m_context);
        const QColor color = mode == QIcon::Disabled ? withOpacity(t.ink, 0.38) : t.muted;
        painter->setRenderHint(QPainter::Antialiasing);
        m_icon.paint(*painter, rect, qMin(rect.width(), rect.height()), color);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined content, so it is cleared before the glyph is drawn over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    // The copy belongs to the caller, as QIconEngine requires; it shares the same context widget.
    QIconEngine* clone() const override { return new GlyphIconEngine(m_icon, m_context); }

private:
    AppIcon m_icon;
    QPointer<QWidget> m_context;
};

// A line edit whose label sits inside it: across the field while it is empty and unfocused, small at
// its top edge otherwise.
class FloatingLabelEdit : public QLineEdit {
public:
    // The padding shrinks by one pixel on each side exactly when the border grows by one, for
    // example 22 to 21 at the top and 13 to 12 at the left, so the text does not jump when the
    // field gets the focus.
    explicit FloatingLabelEdit(QWidget* parent)
        : QLineEdit(parent)
    {
        // Room above the text for the label; the border grows by one when focused.
        setStyleSheet(QStringLiteral("QLineEdit { padding: 22px 13px 6px 13px; } "
                                     "QLineEdit:focus { padding: 21px 12px 5px 12px; }"));
    }
    void setFloatingLabel(const QString& label)
    {
        // The label is painted by hand, so QLineEdit does not know that it changed and a repaint
        // has to be requested.
        m_label = label;
        update();
    }
    void setInvalid(bool invalid)
    {
        m_invalid = invalid;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base class draws the frame, background and text first; painting the label before it
        // would let the background cover it.
        QLineEdit::paintEvent(event);
        if (m_label.isEmpty())
            return;
        const AppTokens& t = tokens(this);
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        // The order is the priority: a disabled field looks disabled even with an error, and an
        // error outranks the focus colour.
        const QColor color = !isEnabled() ? withOpacity(t.ink, 0.38)
            : m_invalid                   ? t.danger
            : hasFocus()                  ? t.focus
                                          : t.muted;
        // Where QLineEdit starts its text: the contents plus its own 2 px margin.
        const QRect line = contents.adjusted(2, 0, -2, 0);
        QPainter painter(this);
        painter.setPen(color);
        // The small label sits in a band from 5 to 21 px, inside the 22 px of top padding, so it
        // does not touch the typed text. The large one may use the full height because it is drawn
        // only while the field is empty.
        if (hasFocus() || !text().isEmpty()) {
            const QFont small = appFont(12);
            painter.setFont(small);
            painter.drawText(QRect(line.left(), 5, line.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(small).elidedText(m_label, Qt::ElideRight, line.width()));
        } else {
            painter.setFont(appFont(15));
            painter.drawText(QRect(line.left(), 0, line.width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        }
    }

private:
    QString m_label;
    bool m_invalid = false;
};

// Input hints for a field that takes no corrections or suggestions.
void noCorrections(QLineEdit* edit, Qt::InputMethodHints extra = {})
{
    // This replaces the hints set before, so extra ones must come in the same call rather than in
    // a second one.
    edit->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | extra);
}

// The pattern also accepts no digits at all, so the field can be emptied. Too short a code is
// therefore possible here and is left to the form's validate().
void digitsOnly(QLineEdit* edit, int maxDigits)
{
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), edit));
    edit->setMaxLength(maxDigits);
    noCorrections(edit, Qt::ImhDigitsOnly);
}

} // namespace

// ---- AuthPage

namespace {

// As wide as the page allows, up to the column's maximum.
class PageColumn : public QWidget {
public:
    // The width hint is fixed so that short content does not make the column narrow; the height
    // still comes from the layout inside.
    QSize sizeHint() const override { return { AuthPage::kMaxWidth, QWidget::sizeHint().height() }; }
};

// Centres the column in the page, then keeps its top where it is while the column grows or shrinks
// (an error under a field, the service's answer, the code field), so the form never slides under the
// pointer; a page of another size centres it afresh. The column is measured at the width it gets, so
// a wrapped last line is never cut off.
class AnchoredColumn : public QLayout {
public:
    AnchoredColumn(QWidget* body, QWidget* column, const QAbstractScrollArea* page)
        : QLayout(body)
        , m_page(page)
    {
        // QLayout::addWidget() wraps the column in an item and passes it to addItem() below. The
        // member initializers have run by now, so the delete there sees a null pointer.
        addWidget(column);
    }
    // Deletes the layout item alone; the column widget is a child of the body and goes with it.
    ~AnchoredColumn() override { delete m_item; }

    void addItem(QLayoutItem* item) override
    {
        // The layout holds a single item, and adding another replaces the first.
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    // Ownership of the item passes to the caller, and the layout is empty afterwards.
    QLayoutItem* takeAt(int index) override { return index == 0 ? std::exchange(m_item, nullptr) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    bool hasHeightForWidth() const override { return true; }

    // The offset above the column is part of the height, so the scroll area reserves room for it.
    // With 600 px of room, a 400 px column sits at 100; if it grows to 560 it stays at 100 and the
    // body needs 660 plus margins, so the page scrolls instead of moving the form up.
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        if (!m_item)
            return m.top() + m.bottom();
        const int height = columnHeight(width - m.left() - m.right());
        return m.top() + top(height) + height + m.bottom();
    }
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int width = AuthPage::kMaxWidth + m.left() + m.right();
        return { width, heightForWidth(width) };
    }
    // The offset is left out here: centring needs spare height and must not force the page to be
    // taller.
    QSize minimumSize() const override
    {
        const QMargins m = contentsMargins();
        const QSize column = m_item ? m_item->minimumSize() : QSize();
        return { column.width() + m.left() + m.right(), column.height() + m.top() + m.bottom() };
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        if (!m_item)
            return;
        const QRect area = rect.marginsRemoved(contentsMargins());
        const int width = columnWidth(area.width());
        const int height = columnHeight(area.width());
        // top() compares the page's size with the one stored at the previous placement, so it has
        // to run before that size is updated on the next line. In the other order a resized page
        // would keep its old offset.
        m_top = top(height);
        m_placedFor = m_page->size();
        m_item->setGeometry(QRect(area.left() + (area.width() - width) / 2, area.top() + m_top, width, height));
    }

private:
    // The item's minimum width wins over both the available width and the maximum, so on a very
    // narrow page the column becomes wider than the page rather than squeezing its content.
    int columnWidth(int available) const
    {
        return qMax(qMin(available, AuthPage::kMaxWidth), m_item->minimumSize().width());
    }
    // Takes the available width, not the final one, and goes through columnWidth() itself, so
    // measuring and placing agree.
    int columnHeight(int available) const
    {
        const int width = columnWidth(available);
        return m_item->hasHeightForWidth() ? m_item->heightForWidth(width) : m_item->sizeHint().height();
    }
    // The column's distance below the top margin: kept while the page keeps its size, else centred
    // in the height the page shows (scroll bars aside).
    int top(int height) const
    {
        // A negative offset means the column has not been placed yet. Before the first placement
        // each query therefore computes a fresh centre.
        if (m_top >= 0 && m_placedFor == m_page->size())
            return m_top;
        const QMargins m = contentsMargins();
        // maximumViewportSize() is the viewport as if no scroll bar were shown, so a bar that
        // appears does not shift the centre.
        const int room = m_page->maximumViewportSize().height() - m.top() - m.bottom();
        // With 600 px of room, a 400 px column gets 100. A 700 px column would get -50 and is held
        // at 0, so its top stays reachable.
        return qMax(0, (room - height) / 2);
    }

    // Not owned: the page owns the body, and the body owns this layout.
    const QAbstractScrollArea* m_page;
    QLayoutItem* m_item = nullptr;
    int m_top = -1;
    QSize m_placedFor;
};

} // namespace

// The body is resizable so that it takes the viewport's size and its layout gets the space to
// centre the column in. The visible items go into the inner column layout, not into the body.
AuthPage::AuthPage(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new PageColumn;
    column->setMaximumWidth(kMaxWidth);
    m_list = new QVBoxLayout(column);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(AppSpace::md);
    auto* anchored = new AnchoredColumn(body, column, this);
    anchored->setContentsMargins(AppSpace::screen);
    // Comes last because QScrollArea expects the widget to have its layout already. It also takes
    // ownership of the body, which had no parent until now.
    setWidget(body);
}

void AuthPage::addItem(QWidget* item)
{
    m_list->addWidget(item);
}

// ---- AuthHeading

AuthHeading::AuthHeading(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::sm);
    auto* avatar = new BrandAvatar({ .size = 42 }, this);
    // Decoration only.
    avatar->setAccessibleName(QString());
    // Clicks pass through the picture to whatever lies under it.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(avatar, 0, Qt::AlignLeft);
    m_title = new StyledText(QString(), textStyle(26, QFont::DemiBold, 32), this);
    m_title->setObjectName(QStringLiteral("authTitle"));
    m_title->setHeading(true);
    layout->addWidget(m_title);
    // The secondary style's font; its colour is read at paint time so it follows the theme.
    const TextStyle secondary = AppType(AppTokens::light).secondary();
    m_subtitle = new StyledText(QString(), { secondary.font, secondary.lineHeight, std::nullopt }, this);
    m_subtitle->setObjectName(QStringLiteral("authSubtitle"));
    m_subtitle->setColor(&AppTokens::muted);
    // Hidden until setTexts() brings a subtitle; layouts skip hidden widgets, so no gap shows
    // below the title.
    m_subtitle->hide();
    layout->addWidget(m_subtitle);
}

// Both texts are replaced on each call, so leaving out the subtitle removes one shown earlier.
void AuthHeading::setTexts(const QString& title, const std::optional<QString>& subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle.value_or(QString()));
    m_subtitle->setVisible(subtitle.has_value());
}

// ---- AuthField

AuthField::AuthField(const QString& key, QWidget* parent)
    : QWidget(parent)
{
    // The key names the edit itself, and the parts around it add a suffix: sovel-email gives
    // sovel-email-field, sovel-email-hint and sovel-email-error.
    setObjectName(key + QStringLiteral("-field"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(AppSpace::xs);
    // Decided once, when the field is built; a later change of text size does not switch an
    // existing field to the other form.
    if (textScale() >= kLargeTextScale) {
        // Enlarged text: the label stands above the field and the field carries it only for
        // assistive technology.
        m_labelAbove = new StyledText(QString(), textStyle(15, QFont::Medium, 20), this);
        m_labelAbove->setAccessibleName(QString());
        layout->addWidget(m_labelAbove);
        m_edit = new QLineEdit(this);
    } else {
        // A null m_labelAbove means that m_edit is a FloatingLabelEdit. The casts in setLabel()
        // and setError() rely on this, so the two must be changed together.
        m_edit = new FloatingLabelEdit(this);
    }
    m_edit->setObjectName(key);
    layout->addWidget(m_edit);

    // The line under the field is there before any error is: an error that appears moves nothing.
    auto* noteBox = new QWidget(this);
    // A minimum, not a fixed height: one line fits without moving the form, while a hint or error
    // that wraps still makes the box grow.
    noteBox->setMinimumHeight(kNoteLine);
    auto* notes = new QVBoxLayout(noteBox);
    // In line with the field's text.
    notes->setContentsMargins(AppSpace::lg, 0, AppSpace::lg, 0);
    notes->setSpacing(0);
    m_hintText = new StyledText(QString(), textStyle(12, QFont::Normal, kNoteLine), noteBox);
    m_hintText->setObjectName(key + QStringLiteral("-hint"));
    m_hintText->setColor(&AppTokens::muted);
    m_hintText->setMaxLines(3);
    m_hintText->hide();
    m_errorText = new StyledText(QString(), textStyle(12, QFont::Normal, kNoteLine), noteBox);
    m_errorText->setObjectName(key + QStringLiteral("-error"));
    m_errorText->setColor(&AppTokens::danger);
    m_errorText->setMaxLines(2);
    m_errorText->hide();
    notes->addWidget(m_hintText);
    notes->addWidget(m_errorText);
    layout->addWidget(noteBox);
}

void AuthField::setLabel(const QString& label)
{
    // Set in both variants, because a label painted inside the field or standing beside it is not
    // tied to the edit for assistive technology.
    m_edit->setAccessibleName(label);
    if (m_labelAbove)
        m_labelAbove->setText(label);
    else
        static_cast<FloatingLabelEdit*>(m_edit)->setFloatingLabel(label);
}

void AuthField::setTrailing(QToolButton* button)
{
    m_trailing = button;
    // The edit becomes the button's parent and owner, so the button is positioned in the edit's
    // coordinates.
    button->setParent(m_edit);
    // A round 40 px target inside the field rather than the theme's 48 px icon button.
    button->setFixedSize(40, 40);
    button->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; border-radius: 20px; }"));
    button->setIconSize(QSize(20, 20));
    // Without its own cursor the button would inherit the text cursor of the edit.
    button->setCursor(Qt::ArrowCursor);
    // Keeps typed text from running under the button.
    m_edit->setTextMargins(0, 0, button->width(), 0);
    // The button is in no layout, so resizes of the edit have to be watched to keep it at the
    // right edge.
    m_edit->installEventFilter(this);
    placeTrailing();
}

void AuthField::placeTrailing()
{
    if (!m_trailing)
        return;
    const QSize size = m_trailing->size();
    // Right-aligned with a small gap and centred vertically: in an edit 50 px high, a 40 px button
    // starts at 5.
    m_trailing->move(m_edit->width() - size.width() - AppSpace::xs, (m_edit->height() - size.height()) / 2);
}

// Only observes the resize; the event is passed on to the base class, so the edit still handles
// it.
bool AuthField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::Resize)
        placeTrailing();
    return QWidget::eventFilter(watched, event);
}

void AuthField::setHint(const std::optional<QString>& hint)
{
    m_hint = hint;
    m_hintText->setText(hint.value_or(QString()));
    // The hint and the error take turns: while an error is set, a new hint is stored but stays
    // hidden until setError() clears the error.
    m_hintText->setVisible(hint && !m_error);
    // The description keeps the hint even while an error hides it on the screen.
    m_edit->setAccessibleDescription(hint.value_or(QString()));
}

void AuthField::setError(const std::optional<QString>& error)
{
    m_error = error;
    m_errorText->setText(error.value_or(QString()));
    m_errorText->setVisible(error.has_value());
    // Clearing the error brings the stored hint back.
    m_hintText->setVisible(m_hint && !error);
    if (!m_labelAbove)
        static_cast<FloatingLabelEdit*>(m_edit)->setInvalid(error.has_value());
    // The border says it too, in `danger` (the theme's rule for an invalid field).
    if (m_edit->property("invalid").toBool() != error.has_value()) {
        m_edit->setProperty("invalid", error.has_value());
        // Changing a dynamic property does not by itself make Qt match the style sheet's selectors
        // again; unpolish and polish force that. As it costs a restyle, the check above skips it
        // when the validity is unchanged.
        m_edit->style()->unpolish(m_edit);
        m_edit->style()->polish(m_edit);
    }
}

// ---- PasswordForm

void PasswordForm::setRateLimitMs(int ms)
{
    // Zero or a negative value restores the default.
    rateLimitMs = ms > 0 ? ms : kRateLimitMs;
}

PasswordForm::PasswordForm(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(args)
    , m_stack(new QStackedLayout(this))
    , m_page(new AuthPage(this))
{
    // The constructor builds all the widgets once, including those the service's settings rule
    // out; the sync() at its end sets their texts and hides what does not apply.
    setObjectName(QStringLiteral("passwordForm"));
    m_stack->addWidget(m_page);

    m_heading = new AuthHeading(m_page);
    m_page->addItem(m_heading);

    auto* form = new QWidget(m_page);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(AppSpace::md);
    m_login = new AuthField(QStringLiteral("sovel-email"), form);
    m_password = new AuthField(QStringLiteral("sovel-password"), form);
    m_code = new AuthField(QStringLiteral("sovel-totp"), form);
    fields->addWidget(m_login);
    fields->addWidget(m_password);
    fields->addWidget(m_code);
    m_page->addItem(form);

    // Autofill hints have no counterpart in Qt; the input hints below are what the desktop's input
    // methods understand.
    QLineEdit* login = m_login->edit();
    noCorrections(login, m_args.username ? Qt::ImhNone : Qt::ImhEmailCharactersOnly);
    // Enter walks through the form: from the login to the password, then to the code if one is
    // required, and otherwise straight to the submit.
    connect(login, &QLineEdit::returnPressed, this, [this] { m_password->edit()->setFocus(); });
    connect(login, &QLineEdit::textChanged, this, &PasswordForm::onLoginChanged);

    QLineEdit* password = m_password->edit();
    password->setEchoMode(QLineEdit::Password);
    // This cut counts characters, so validate() still has to check the length in bytes.
    password->setMaxLength(1024);
    noCorrections(password, Qt::ImhSensitiveData | Qt::ImhHiddenText);
    // Made without a parent, because setTrailing() puts it into the edit.
    m_reveal = new QToolButton;
    m_reveal->setObjectName(QStringLiteral("sovel-password-reveal"));
    m_password->setTrailing(m_reveal);
    // The handler flips the flag alone; the echo mode, icon and tooltip all follow from it in
    // sync(), so they cannot disagree.
    connect(m_reveal, &QToolButton::clicked, this, [this] {
        m_passwordShown = !m_passwordShown;
        sync();
    });
    connect(password, &QLineEdit::returnPressed, this, [this] {
        if (_requiresCode())
            m_code->edit()->setFocus();
        else
            _submit();
    });

    QLineEdit* code = m_code->edit();
    digitsOnly(code, 6);
    connect(code, &QLineEdit::returnPressed, this, [this] { _submit(); });

    m_errorText = messageText(m_page, "sovel-error");
    m_page->addItem(m_errorText);

    m_submit = new QPushButton(m_page);
    m_submit->setObjectName(QStringLiteral("sovel-submit"));
    m_submit->setAutoDefault(false);
    connect(m_submit, &QPushButton::clicked, this, [this] { _submit(); });
    m_page->addItem(m_submit);

    m_mailButton = textButton(m_page, "sovel-mail-login");
    // With no challenge, showMailStep() treats this as the user's own choice and starts at the
    // address.
    connect(m_mailButton, &QPushButton::clicked, this, [this] {
        dropFocus(this);
        showMailStep(std::nullopt);
    });
    m_page->addItem(m_mailButton);

    m_links = new QWidget(m_page);
    auto* links = new FlowLayout(m_links, AppSpace::sm, Qt::AlignHCenter);
    links->setContentsMargins(0, 0, 0, 0);
    m_recover = textButton(m_links, "sovel-recover");
    m_invite = textButton(m_links, "sovel-invitation");
    links->addWidget(m_recover);
    links->addWidget(m_invite);
    // The argument of accountPage() is what separates the two links: true for recovery, false for
    // the invitation.
    connect(m_recover, &QPushButton::clicked, this,
        [this] { detach(openLinkOrSay(this, m_args.auth->accountPage(true)), "recovery page"); });
    connect(m_invite, &QPushButton::clicked, this,
        [this] { detach(openLinkOrSay(this, m_args.auth->accountPage(false)), "invitation page"); });
    m_page->addItem(m_links);

    m_switch = textButton(m_page, "sovel-switch-account");
    connect(m_switch, &QPushButton::clicked, this, [this] { switchAccount(); });
    m_page->addItem(m_switch);

    sync();
}

// Rewrites the whole view from the members and may be called at any time, also when nothing
// changed. A member changed without a following sync() leaves the old view on the screen.
void PasswordForm::sync()
{
    const auto texts = t();
    // An account still held means its sign-in has expired: the heading then asks to sign in again,
    // and the button for switching accounts appears.
    const std::optional<QString> account = SovelSession::instance().account();
    if (account)
        m_heading->setTexts(texts->sovelSignInAgain(), texts->sovelAuthExpired());
    else
        m_heading->setTexts(texts->sovelSignInTitle());

    m_login->setLabel(_acceptsUsername() ? texts->sovelEmailOrUsername() : texts->sovelAuthEmail());
    m_password->setLabel(texts->sovelAuthPassword());
    m_code->setLabel(texts->sovelAuthTotp());
    m_code->setHint(texts->sovelAuthTotpHint());
    // While a request is under way the fields are locked, so what is shown stays what was sent.
    for (AuthField* field : { m_login, m_password, m_code })
        field->edit()->setEnabled(!m_busy);

    m_password->edit()->setEchoMode(m_passwordShown ? QLineEdit::Normal : QLineEdit::Password);
    // QIcon takes ownership of the engine, so a new one per call does not leak.
    m_reveal->setIcon(QIcon(new GlyphIconEngine(m_passwordShown ? kVisibilityOff : kVisibility, this)));
    const QString revealTip = m_passwordShown ? texts->sovelAuthHidePassword() : texts->sovelAuthShowPassword();
    m_reveal->setToolTip(revealTip);
    m_reveal->setAccessibleName(revealTip);
    m_reveal->setEnabled(!m_busy);

    // An error left on the hidden code field would be there again the next time a code is
    // demanded.
    if (!_requiresCode())
        m_code->setError(std::nullopt);
    m_code->setVisible(_requiresCode());

    setMessage(m_errorText, m_error ? std::optional(errorMessage(*m_error)) : std::nullopt);

    m_submit->setText(m_busy ? texts->sovelSigningIn() : texts->sovelSignInAction());
    m_submit->setEnabled(_canSubmit());

    m_mailButton->setText(texts->sovelMailLogin());
    m_mailButton->setVisible(m_args.mailLogin);
    m_mailButton->setEnabled(!m_busy);

    m_recover->setText(texts->sovelPasswordRecovery());
    m_recover->setVisible(m_args.passwordRecovery);
    m_invite->setText(texts->sovelInvitationActivation());
    m_invite->setVisible(m_args.invitation);
    m_recover->setEnabled(!m_busy);
    m_invite->setEnabled(!m_busy);
    m_links->setVisible(m_args.passwordRecovery || m_args.invitation);

    m_switch->setText(texts->sovelSwitchAccount());
    m_switch->setVisible(account.has_value());
    m_switch->setEnabled(!m_busy);

    // The mail form is shown when the step is active and the form exists; otherwise the password
    // page is. The cast gives both branches a common type.
    m_stack->setCurrentWidget(m_mailStep && m_mail ? static_cast<QWidget*>(m_mail) : m_page);
}

// With a code sent along, the message covers the code as well as the login and password. Errors
// that belong to the mailed code have no wording of their own here and get the general failure
// text.
QString PasswordForm::errorMessage(SovelPasswordError error) const
{
    const auto texts = t();
    switch (error) {
    case SovelPasswordError::invalidCredentials:
    case SovelPasswordError::mfaRequired:
        if (_requiresCode())
            return texts->sovelAuthInvalidCredentialsWithCode();
        return _acceptsUsername() ? texts->sovelCredentialsInvalid() : texts->sovelAuthInvalidCredentials();
    case SovelPasswordError::differentAccount:
        return texts->sovelAuthDifferentAccount();
    case SovelPasswordError::rateLimited:
        return texts->sovelRateLimited();
    case SovelPasswordError::unavailable:
        return texts->sovelSignInUnavailable();
    case SovelPasswordError::failed:
    case SovelPasswordError::mailPasswordRequired:
    case SovelPasswordError::mailChallengeEnded:
        break;
    }
    return texts->sovelSignInFailed();
}

void PasswordForm::clearStaleError()
{
    if (!m_error)
        return;
    // Reset before sync(), which would otherwise show the same message again.
    m_error.reset();
    sync();
}

// Checks all the fields before returning, so the user sees each problem at once and a field
// corrected since the last attempt loses its error. The login is trimmed, while the password is
// checked as typed.
bool PasswordForm::validate()
{
    const auto texts = t();
    const QString login = m_login->edit()->text().trimmed();
    const bool loginValid
        = isEmailAddress(login) || (_acceptsUsername() && SovelPasswordAuth::usernamePattern().match(login).hasMatch());
    m_login->setError(loginValid
            ? std::nullopt
            : std::optional(_acceptsUsername() ? texts->sovelLoginInvalid() : texts->sovelAuthEmailInvalid()));

    // Measured in UTF-8 bytes, as the service limits it; the field's own cut counts characters.
    const QString password = m_password->edit()->text();
    // For example, 600 Cyrillic letters pass the field's limit of 1024 characters but take 1200
    // bytes and are refused here.
    std::optional<QString> passwordError;
    if (password.isEmpty())
        passwordError = texts->sovelAuthPasswordRequired();
    else if (password.toUtf8().size() > 1024)
        passwordError = texts->sovelAuthPasswordTooLong();
    m_password->setError(passwordError);

    bool codeValid = true;
    if (_requiresCode()) {
        // The field's validator admits nothing but digits, so the length is all that is left to
        // check.
        codeValid = m_code->edit()->text().size() == 6;
        m_code->setError(codeValid ? std::nullopt : std::optional(texts->sovelAuthTotpInvalid()));
    }
    return loginValid && !passwordError && codeValid;
}

// _submit() stored the login trimmed, so this comparison trims too, and a space added at the end
// does not throw the code away.
void PasswordForm::onLoginChanged(const QString& text)
{
    // The code was demanded for one login; another one starts over without it.
    if (!m_codeLogin || text.trimmed() == *m_codeLogin)
        return;
    m_code->edit()->clear();
    m_codeLogin.reset();
    m_error.reset();
    sync();
}

// Sends the login once and turns the answer into form state. Failures are collected in a variable
// and handled after the try block, where one final sync() shows the result whichever way it went.
QCoro::Task<void> PasswordForm::_submit()
{
    // Enter in a field gets here without passing the submit button, so the button being disabled
    // is not enough.
    if (!_canSubmit())
        co_return;
    if (!validate()) {
        // The service's answer was about what was sent before; beside a field error it misleads.
        clearStaleError();
        co_return;
    }
    const QString login = m_login->edit()->text().trimmed();
    const QString password = m_password->edit()->text();
    const QString code = m_code->edit()->text();
    // Kept from before the request: afterwards it tells a first demand for a code from a refusal
    // of one that was sent.
    const bool withCode = _requiresCode();
    // Comes before sync() disables the fields, because Qt moves the focus on to the next widget
    // when a focused one is disabled.
    dropFocus(this);
    m_busy = true;
    m_error.reset();
    sync();

    // The form may be destroyed while the request is awaited; after that this must not be used,
    // and the pointer shows it by becoming null.
    QPointer<PasswordForm> self(this);
    std::optional<QString> challenge;
    std::optional<SovelPasswordError> failure;
    try {
        // Not a conditional expression inside the awaited call: GCC 12 destroys its temporary twice.
        const std::optional<QString> sentCode = withCode ? std::optional(code) : std::nullopt;
        challenge = co_await m_args.auth->signIn(login, password, sentCode);
    } catch (SovelPasswordError error) {
        failure = error;
    } catch (const std::exception&) {
        // Other standard exceptions are not answers from the service about the login, so they are
        // shown as the service being unavailable.
        failure = SovelPasswordError::unavailable;
    } catch (...) {
        // Something unknown is passed on to the caller, but the form is unlocked first, or it
        // would stay busy for good.
        if (self) {
            self->m_busy = false;
            self->sync();
        }
        throw;
    }
    if (!self)
        co_return;

    if (!failure) {
        // No password manager to tell here, so the autofill context needs no closing.
        m_password->edit()->clear();
        m_code->edit()->clear();
        // A challenge means the password was accepted and a mailed code must follow. Without one
        // the form just clears its secrets and does not close itself.
        if (challenge) {
            // Kept so that passwordInstead() can tell this path from a mail step the user chose.
            m_mailChallenge = challenge;
            showMailStep(challenge);
        }
    } else if (*failure == SovelPasswordError::mfaRequired && !withCode) {
        // The password was right: ask for the code, without calling it an error.
        m_codeLogin = login;
        // Waits for the next turn of the event loop, because the code field is still disabled
        // until the sync() at the end. The login is compared again in case it changed in between,
        // and with this as the context a destroyed form cancels the call.
        QTimer::singleShot(0, this, [this, login] {
            if (m_codeLogin == login)
                m_code->edit()->setFocus();
        });
    } else {
        if (*failure == SovelPasswordError::rateLimited) {
            m_rateLimit = new QTimer(this);
            m_rateLimit->setObjectName(QStringLiteral("sovel-rate-limit"));
            m_rateLimit->setSingleShot(true);
            connect(m_rateLimit, &QTimer::timeout, this, [this] {
                // The timer is the sender of the signal being handled, so it may not be deleted on
                // the spot.
                m_rateLimit->deleteLater();
                m_rateLimit = nullptr;
                // An error of another kind that has come up since then stays on the screen.
                if (m_error == SovelPasswordError::rateLimited)
                    m_error.reset();
                // Runs even when the message stays, so that the submit button is judged again now
                // that the timer is gone.
                sync();
            });
            m_rateLimit->start(rateLimitMs);
        }
        m_error = failure;
    }
    m_busy = false;
    sync();
}

// There are two ways in. Without a challenge the user chose the mailed code, and what was entered
// for the password way is cleared here; with one, _submit() has cleared the fields already and the
// mail form starts at the code.
void PasswordForm::showMailStep(std::optional<QString> challenge)
{
    if (!challenge) {
        m_password->edit()->clear();
        m_code->edit()->clear();
        m_error.reset();
    }
    m_mailStep = true;
    // Each time it shows, the mailed-code form starts afresh.
    if (m_mail)
        m_mail->deleteLater();
    // The login is passed on as typed, and the mail form decides whether it is an address. The
    // callback captures this, which is fine because the mail form is a child of this one and
    // cannot outlive it.
    m_mail = new MailSignInForm(
        { m_args.auth, m_login->edit()->text(), challenge, [this](const QString& email) { passwordInstead(email); } },
        this);
    m_stack->addWidget(m_mail);
    sync();
}

void PasswordForm::passwordInstead(const QString& email)
{
    // When the mail step was the second half of a password sign-in, the login that began it stays.
    // Otherwise an address typed in the mail form is carried back. This has to be decided before
    // the challenge is reset below.
    if (!m_mailChallenge && !email.isEmpty())
        m_login->edit()->setText(email);
    m_mailStep = false;
    m_mailChallenge.reset();
    m_password->edit()->clear();
    m_code->edit()->clear();
    // Called from a button of the mail form, which goes once the click is done.
    if (m_mail) {
        // Taken out of the stack and hidden at once, while the deletion waits until the button's
        // click handler has returned.
        m_stack->removeWidget(m_mail);
        m_mail->hide();
        m_mail->deleteLater();
        m_mail = nullptr;
    }
    sync();
}

QCoro::Task<void> PasswordForm::switchAccount()
{
    // Guards against the form being destroyed while the sign-out is awaited.
    QPointer<PasswordForm> self(this);
    co_await sovelSignOut(this);
    // The heading names the held account, which a sign-out may have removed.
    if (self)
        self->sync();
}

// ---- MailSignInForm

MailSignInForm::MailSignInForm(Args args, QWidget* parent)
    : QWidget(parent)
    , m_args(std::move(args))
    , m_challenge(m_args.challenge)
{
    // A challenge passed in makes the form start with the code for a sign-in the password form
    // began; without one it starts by asking for the address.
    setObjectName(QStringLiteral("mailSignInForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new AuthPage(this);
    layout->addWidget(page);

    m_heading = new AuthHeading(page);
    page->addItem(m_heading);

    m_email = new AuthField(QStringLiteral("sovel-mail-email"), page);
    noCorrections(m_email->edit(), Qt::ImhEmailCharactersOnly);
    // Taken over only when it already is an address as it stands.
    if (emailPattern().match(m_args.email).hasMatch())
        m_email->edit()->setText(m_args.email);
    connect(m_email->edit(), &QLineEdit::returnPressed, this, [this] { _submit(); });
    page->addItem(m_email);

    m_code = new AuthField(QStringLiteral("sovel-mail-code"), page);
    // Takes up to 8 digits, while validate() accepts a code from 6 digits on.
    digitsOnly(m_code->edit(), 8);
    connect(m_code->edit(), &QLineEdit::returnPressed, this, [this] { _submit(); });
    page->addItem(m_code);

    m_errorText = messageText(page, "sovel-mail-error");
    page->addItem(m_errorText);
    m_resentText = new StyledText(QString(), textStyle(15, QFont::Normal, 21), page);
    m_resentText->setObjectName(QStringLiteral("sovel-mail-resent"));
    m_resentText->setColor(&AppTokens::muted);
    m_resentText->hide();
    page->addItem(m_resentText);

    m_submit = new QPushButton(page);
    m_submit->setObjectName(QStringLiteral("sovel-mail-submit"));
    m_submit->setAutoDefault(false);
    connect(m_submit, &QPushButton::clicked, this, [this] { _submit(); });
    page->addItem(m_submit);

    m_resend = textButton(page, "sovel-mail-resend");
    // Passing true asks for the code again and skips validation, as the code field is usually
    // still empty then.
    connect(m_resend, &QPushButton::clicked, this, [this] { _submit(true); });
    page->addItem(m_resend);

    m_changeEmail = textButton(page, "sovel-mail-change-email");
    connect(m_changeEmail, &QPushButton::clicked, this, &MailSignInForm::changeEmail);
    page->addItem(m_changeEmail);

    m_passwordInstead = textButton(page, "sovel-mail-password-instead");
    connect(m_passwordInstead, &QPushButton::clicked, this, [this] {
        // The callback is optional; sync() hides the button when there is none.
        if (m_args.onPasswordInstead)
            m_args.onPasswordInstead(m_email->edit()->text().trimmed());
    });
    page->addItem(m_passwordInstead);

    sync();
}

// True when the error means that no code can help any more. sync() then removes the fields and the
// buttons for submitting, resending and changing the address, which leaves the message and, if
// there is one, the way back to the password.
bool MailSignInForm::closed() const
{
    return onCodeStep()
        && (m_error == SovelPasswordError::mailChallengeEnded || m_error == SovelPasswordError::mailPasswordRequired);
}

// Rewrites the whole view from the challenge, the error and the busy flag. The step and the closed
// state are read once at the top, so all the widgets agree on them.
void MailSignInForm::sync()
{
    const auto texts = t();
    const bool codeStep = onCodeStep();
    const bool isClosed = closed();

    const QString title = _passwordStep() ? texts->sovelMailConfirmSignIn()
        : codeStep                        ? texts->sovelMailCheckInbox()
                                          : texts->sovelMailLogin();
    std::optional<QString> subtitle;
    // A closed form gets no subtitle, since a line about the code would contradict the error below
    // it.
    if (!isClosed && _passwordStep())
        subtitle = texts->sovelMailSecondStep();
    else if (!isClosed && codeStep)
        subtitle = texts->sovelMailCodeSent();
    m_heading->setTexts(title, subtitle);

    m_email->setLabel(texts->sovelAuthEmail());
    m_code->setLabel(texts->sovelMailCode());
    m_email->setVisible(!isClosed && !codeStep);
    m_code->setVisible(!isClosed && codeStep);
    m_email->edit()->setEnabled(!m_busy);
    m_code->edit()->setEnabled(!m_busy);

    std::optional<QString> message;
    if (m_error) {
        // Here invalid credentials mean a wrong code, so the wording differs from the password
        // form's. The switch names the values without a default, so a compiler can warn when a new
        // one is added.
        switch (*m_error) {
        case SovelPasswordError::invalidCredentials:
            message = texts->sovelMailCodeInvalid();
            break;
        case SovelPasswordError::mailPasswordRequired:
            message = texts->sovelMailPasswordRequired();
            break;
        case SovelPasswordError::mailChallengeEnded:
            message = texts->sovelMailChallengeEnded();
            break;
        case SovelPasswordError::rateLimited:
            message = texts->sovelRateLimited();
            break;
        case SovelPasswordError::differentAccount:
            message = texts->sovelAuthDifferentAccount();
            break;
        case SovelPasswordError::unavailable:
        case SovelPasswordError::failed:
        case SovelPasswordError::mfaRequired:
            message = texts->sovelSignInUnavailable();
            break;
        }
    }
    setMessage(m_errorText, message);
    m_resentText->setText(texts->sovelMailResent());
    // Read before the visibility changes, for the same reason as in setMessage(): only the
    // appearance is announced, not each later refresh.
    const bool resentAppeared = m_resent && m_resentText->isHidden();
    m_resentText->setVisible(m_resent);
    if (resentAppeared)
        announce(m_resentText);

    m_submit->setVisible(!isClosed);
    // Busy comes first, then the step: the same button sends the address at first and the code
    // later.
    m_submit->setText(m_busy ? texts->sovelMailWait() : codeStep ? texts->sovelSignInAction() : texts->sovelMailSend());
    m_submit->setEnabled(!m_busy);

    m_resend->setText(texts->sovelMailResend());
    m_resend->setVisible(codeStep && !isClosed);
    m_resend->setEnabled(!m_busy);

    m_changeEmail->setText(texts->sovelMailChangeEmail());
    // The address can be changed only when the form asked for it itself, not when the code belongs
    // to a password sign-in.
    m_changeEmail->setVisible(codeStep && !_passwordStep() && !isClosed);
    m_changeEmail->setEnabled(!m_busy);

    m_passwordInstead->setText(_passwordStep() ? texts->sovelMailBackToSignIn() : texts->sovelMailPasswordInstead());
    m_passwordInstead->setVisible(bool(m_args.onPasswordInstead));
    m_passwordInstead->setEnabled(!m_busy);
}

// On a closed form the error is itself what keeps it closed, so clearing it would bring back
// fields for a challenge that has ended.
void MailSignInForm::clearStaleError()
{
    if (!m_error || closed())
        return;
    m_error.reset();
    sync();
}

// Checks the one field of the current step; the other is hidden and plays no part.
bool MailSignInForm::validate()
{
    const auto texts = t();
    if (onCodeStep()) {
        const bool valid = m_code->edit()->text().size() >= 6;
        m_code->setError(valid ? std::nullopt : std::optional(texts->sovelMailCodeInvalid()));
        return valid;
    }
    const bool valid = isEmailAddress(m_email->edit()->text().trimmed());
    m_email->setError(valid ? std::nullopt : std::optional(texts->sovelAuthEmailInvalid()));
    return valid;
}

// Goes back to the address step by dropping the challenge. The address stays in its field to be
// corrected, while the code, its error and the notice about a resent code belong to the old
// challenge and go.
void MailSignInForm::changeEmail()
{
    m_code->edit()->clear();
    m_code->setError(std::nullopt);
    m_error.reset();
    m_challenge.reset();
    m_resent = false;
    sync();
}

// One method serves three requests: with no challenge it asks for a code, with one it confirms the
// code, and with resend set it has the code sent again.
QCoro::Task<void> MailSignInForm::_submit(bool resend)
{
    // Enter in a field and the buttons all lead here, so a second request is stopped while one is
    // under way.
    if (m_busy)
        co_return;
    if (!resend && !validate()) {
        clearStaleError();
        co_return;
    }
    // Copied before the wait, so the choice of request and its argument come from the same moment.
    const std::optional<QString> challenge = m_challenge;
    dropFocus(this);
    m_error.reset();
    m_busy = true;
    m_resent = false;
    sync();

    QPointer<MailSignInForm> self(this);
    SovelPasswordAuth* auth = m_args.auth;
    std::optional<SovelPasswordError> failure;
    try {
        if (!challenge) {
            const QString received = co_await auth->requestMailCode(m_email->edit()->text());
            // After each wait the form may be gone, so members are reached through self.
            if (self)
                self->m_challenge = received;
        } else if (resend) {
            co_await auth->resendMailCode(*challenge);
            if (self) {
                // What was typed belonged to the earlier mail, so the field is emptied for the new
                // code.
                self->m_code->edit()->clear();
                self->m_resent = true;
            }
        } else {
            co_await auth->confirmMailCode(*challenge, m_code->edit()->text());
            if (self)
                self->m_code->edit()->clear();
        }
    } catch (SovelPasswordError error) {
        failure = error;
    } catch (const std::exception&) {
        failure = SovelPasswordError::unavailable;
    } catch (...) {
        // As in the password form, an unknown exception unlocks the form before it is passed on.
        if (self) {
            self->m_busy = false;
            self->sync();
        }
        throw;
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = failure;
        // The code the form asked for itself has run out: back to the address, with the message.
        if (*failure == SovelPasswordError::mailChallengeEnded && !_passwordStep()) {
            // Without the challenge the form is no longer closed, so sync() shows the address
            // field together with the error. In the second step of a password sign-in the
            // challenge stays, and the form closes instead.
            m_challenge.reset();
            m_code->edit()->clear();
        }
    }
    // Has to come before the focus is set below, because a disabled field cannot take it.
    m_busy = false;
    sync();
    // The code step, new or after a wrong code, takes the digits at once, as the password step does.
    if (onCodeStep() && !closed())
        focusFirstField(this, m_code);
}

// ---- SovelAuthScreen

SovelAuthScreen::SovelAuthScreen(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("sovelAuthScreen"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The returned task is not kept: a QCoro task starts running at once and carries on after its
    // handle is gone.
    loadMethods();
}

SovelAuthScreen::~SovelAuthScreen()
{
    // Closed explicitly before the base class destroys the child objects, of which this is one.
    if (m_auth)
        m_auth->close();
}

// Created on first use and kept for the life of the screen, so a retry and both forms work with
// the same object.
SovelPasswordAuth* SovelAuthScreen::_auth()
{
    if (!m_auth)
        m_auth = new SovelPasswordAuth(this);
    return m_auth;
}

// Pages are made with this screen as their parent: a tree moved under a new parent is styled all
// over again.
void SovelAuthScreen::setContent(QWidget* content, Shown shown)
{
    // The old page leaves the layout and is hidden right away, so the two are not seen side by
    // side before the deferred deletion.
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        // It may be the sender of the click that brought us here.
        m_content->deleteLater();
    }
    m_content = content;
    m_shown = shown;
    m_layout->addWidget(content);
    // A child added to a parent that is already visible stays hidden until it is shown. Showing it
    // also runs the form's showEvent(), which places the focus.
    content->show();
}

QWidget* SovelAuthScreen::loadingPage()
{
    auto* page = new AuthPage(this);
    auto* heading = new AuthHeading(page);
    heading->setTexts(t()->sovelSignInTitle());
    page->addItem(heading);
    auto* spinner = new ProgressRing(32, 3);
    spinner->setObjectName(QStringLiteral("sovel-loading"));
    spinner->setAccessibleName(t()->sovelAuthLoading());
    auto* row = new QWidget(page);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, AppSpace::lg, 0, AppSpace::lg);
    rowLayout->addWidget(spinner, 0, Qt::AlignHCenter);
    page->addItem(row);
    // At this point the page is not on the screen yet and announce() would skip it, so the call
    // waits for the next turn of the event loop. With the spinner as the context, the call is
    // dropped if the page has gone by then.
    QTimer::singleShot(0, spinner, [spinner] { announce(spinner); });
    return page;
}

QWidget* SovelAuthScreen::unavailablePage()
{
    auto* page = new AuthPage(this);
    page->setObjectName(QStringLiteral("sovel-unavailable"));
    auto* heading = new AuthHeading(page);
    heading->setTexts(t()->sovelSignInTitle());
    page->addItem(heading);
    auto* text = new StyledText(t()->sovelSignInUnavailable(), textStyle(15, QFont::Normal, 21), page);
    text->setObjectName(QStringLiteral("sovel-unavailable-text"));
    page->addItem(text);
    auto* retry = textButton(page, "sovel-retry");
    retry->setText(t()->sovelAuthRetry());
    // Loading again replaces this page, with the button that was clicked on it; setContent()
    // delays the deletion for that reason.
    connect(retry, &QPushButton::clicked, this, [this] { loadMethods(); });
    page->addItem(retry);
    return page;
}

QCoro::Task<void> SovelAuthScreen::loadMethods()
{
    // Marks this load as the latest. If a retry starts load 2 while load 1 is still waiting, the
    // answer to load 1 finds 2 in the member and is dropped, so it cannot replace the newer page.
    const int generation = ++m_generation;
    // The request goes out first and the loading page is built while it travels.
    QCoro::Task<SovelAuthMethods> asked = _auth()->methods();
    setContent(loadingPage(), Shown::loading);
    QPointer<SovelAuthScreen> self(this);
    std::optional<SovelAuthMethods> methods;
    try {
        // A caught failure leaves the methods unset, which ends at the page with the retry button
        // below.
        methods = co_await std::move(asked);
    } catch (SovelPasswordError) {
    } catch (const std::exception&) {
    }
    // The pointer is tested first, because reading the member of a destroyed screen is not
    // allowed.
    if (!self || generation != m_generation)
        co_return;
    // The password form wins when both ways are offered, as it has its own button for the mailed
    // code. The mail form stands alone when there is no password sign-in.
    if (methods && methods->password) {
        setContent(new PasswordForm({ .auth = _auth(),
                                        .totpRequired = methods->totpRequired,
                                        .invitation = methods->invitation,
                                        .passwordRecovery = methods->passwordRecovery,
                                        .username = methods->username,
                                        .mailLogin = methods->mailLogin },
                       this),
            Shown::passwordForm);
    } else if (methods && methods->mailLogin) {
        // Given neither a challenge nor a callback, the form starts at the address and hides the
        // button that leads back to a password.
        setContent(new MailSignInForm({ .auth = _auth() }, this), Shown::mailForm);
    } else {
        setContent(unavailablePage(), Shown::unavailable);
        co_return;
    }
    // Reached only with one of the two forms on the screen; the unavailable page returns before
    // it.
    markFirstFrame(m_content, "signin");
}

void PasswordForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The fields can take the focus only now that the form is being shown, not while it is built.
    focusFirstField(this, m_login);
}

void MailSignInForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A form that starts with a challenge shows the code field instead of the address, so the
    // focus goes there.
    focusFirstField(this, onCodeStep() ? m_code : m_email);
}
