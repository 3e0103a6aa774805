/*
 * Draws the home screen's medicines card from one JSON object and sends dose marks to the server.
 * Data comes in through setData() from outside or replaceData() after a request of the block's
 * own; both end in rebuild(), which makes a fresh body for the card, and only the second emits
 * dataReplaced. A tap on the card runs open(), a tap on a pill runs mark(). While a mark is under
 * way m_busy is set and the pill box gets no dose handler.
 */
#include "screens/health_block.h"

#include "api.h"
#include "base/async.h"
#include "date_format.h"
#include "features/health/health_parts.h"
#include "features/health/health_screen.h"
#include "features/health/pill_box.h"
#include "format.h"
#include "l10n/l10n.h"
#include "screens/sections.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/page_navigator.h"
#include "ui/styled_text.h"
#include "ui/surfaces.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>

namespace {

constexpr MaterialIcon kMedication { 0xf033 };
constexpr MaterialIcon kHospital { 0xe548 };
constexpr MaterialIcon kChevronRight { 0xe5cc };

StyledText* muted(const QString& text, QWidget* parent)
{
    auto* line = new StyledText(text, textStyle(13, QFont::Normal, 18), parent);
    line->setColor(&AppTokens::muted);
    return line;
}

} // namespace

bool hasWeekIntakeHistory(const QList<QJsonObject>& days)
{
    for (const QJsonObject& day : days) {
        if (!historyIds(day).isEmpty())
            return true;
        // A day without history ids still counts through its doses. A `taken` of 1 or "true" does
        // not equal the boolean and is passed over.
        for (const QJsonObject& entry : mapsOf(day.value(u"meds")))
            if (entry.value(u"taken") == QJsonValue(true))
                return true;
    }
    return false;
}

HealthBlock::HealthBlock(QJsonObject descriptor, QJsonObject data, QWidget* parent)
    : QWidget(parent)
    , m_descriptor(std::move(descriptor))
    , m_data(std::move(data))
{
    setObjectName(QStringLiteral("healthBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    QPointer<HealthBlock> self(this);
    // Made once and kept; rebuild() replaces only its child.
    m_card = new GlassCard({ .tint = &AppTokens::teal,
                               .onTap =
                                   [self] {
                                       if (self)
                                           detach(self->open());
                                   } },
        this);
    m_card->setObjectName(QStringLiteral("healthCard"));
    column->addWidget(m_card);
    rebuild();
}

void HealthBlock::setData(QJsonObject data)
{
    // Equal data is dropped, which spares a rebuild when the home screen passes the same content
    // again.
    if (data == m_data)
        return;
    m_data = std::move(data);
    rebuild();
}

void HealthBlock::replaceData(const QJsonObject& data)
{
    m_data = data;
    rebuild();
    // Emitted last, so a listener finds the block already redrawn. If it hands the same data back
    // through setData(), the equality test there stops the round.
    emit dataReplaced(m_data);
}

QCoro::Task<void> HealthBlock::open()
{
    QPointer<HealthBlock> self(this);
    // The wait lasts as long as the user stays on the page, and the block may be deleted
    // meanwhile, hence the check of `self` after it and again after the request.
    co_await pushPageAndWait(this, new HealthScreen);
    if (!self)
        co_return;
    try {
        const QJsonObject reply = co_await Api::instance().health(0);
        if (self)
            self->replaceData(reply);
    } catch (...) {
        // The block keeps what it showed.
    }
}

// Takes its strings by value: the pill box's callback passes references, which may be gone once
// the coroutine has suspended.
QCoro::Task<void> HealthBlock::mark(QString date, QString id, bool taken)
{
    // One mark at a time; a call that comes before the reply is ignored, not queued.
    if (m_busy)
        co_return;
    QPointer<HealthBlock> self(this);
    m_busy = true;
    // Redraws with m_busy set, which takes the dose handler away from the pill box until the
    // request ends.
    rebuild();
    // A named optional, not a converted temporary: GCC 12 may destroy those twice in a coroutine.
    std::optional<QStringList> ids = QStringList { id };
    try {
        const QJsonObject reply = co_await Api::instance().healthTaken(date, ids, taken, 0);
        if (self)
            self->replaceData(reply);
    } catch (...) {
        if (self)
            toast(self, t()->healthMarkFailed());
    }
    if (self) {
        m_busy = false;
        // replaceData() above redrew while m_busy was still set, so the box has no handler yet.
        // This second rebuild gives it back, after a failure as well.
        rebuild();
    }
}

void HealthBlock::rebuild()
{
    const MedsById meds = MedsById::of(m_data);
    const QList<QJsonObject> days = mapsOf(m_data.value(u"days"));
    bool anyActive = false;
    for (const QJsonObject& med : meds.values())
        anyActive = anyActive || med.value(u"status") == QJsonValue(QStringLiteral("active"));
    // With no active medicine, one dose taken this week is still enough to show the box.
    const bool showBox = anyActive || hasWeekIntakeHistory(days);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(AppSpace::sm);

    auto* head = new QHBoxLayout;
    head->setSpacing(AppSpace::sm);
    head->addWidget(new IconView(kMedication, 18, &AppTokens::teal, body));
    // A missing, empty or non-string title falls back to the translated one. The upper case is for
    // the visible text only; the accessible name keeps the heading as written.
    const QJsonValue title = m_descriptor.value(u"title");
    const QString heading = title.isString() && !title.toString().isEmpty() ? title.toString() : t()->healthTitle();
    auto* titleText = new StyledText(heading.toUpper(), textStyle(12, QFont::DemiBold, 16, 0.6), body);
    titleText->setObjectName(QStringLiteral("healthBlockTitle"));
    titleText->setColor(&AppTokens::teal);
    titleText->setMaxLines(1);
    head->addWidget(titleText, 1);
    head->addWidget(new IconView(kChevronRight, 18, &AppTokens::muted, body));
    column->addLayout(head);

    // The old label belongs to the body about to be replaced, and not every path below makes a new
    // one, so statusText() must not keep pointing at it.
    m_status = nullptr;
    // Set aside for reuse, while m_box becomes null so that box() returns nothing when no box is
    // shown.
    PillBox* oldBox = m_box;
    m_box = nullptr;
    if (showBox) {
        QList<QJsonObject> due;
        // Entries whose id has no medicine in the data are left out: with two entries due and one
        // of them unknown, the status depends on the other alone.
        for (const QJsonObject& entry : mapsOf(m_data.value(u"today_due")))
            if (meds.contains(str(entry.value(u"id"))))
                due << entry;
        const bool allTaken = std::all_of(
            due.begin(), due.end(), [](const QJsonObject& e) { return e.value(u"taken") == QJsonValue(true); });
        // Tested before allTaken is used, because all_of is true for an empty list and would
        // report the day as done.
        if (due.isEmpty()) {
            m_status = muted(t()->healthNothingToday(), body);
        } else {
            m_status = new StyledText(
                allTaken ? t()->healthBlockDone() : t()->healthBlockHint(), textStyle(14, QFont::Medium, 20), body);
            m_status->setColor(allTaken ? ColorRef(&AppTokens::teal) : ColorRef(&AppTokens::ink));
        }
        m_status->setObjectName(QStringLiteral("healthBlockStatus"));
        column->addWidget(m_status);
        PillBox::Args args { .days = days, .meds = meds, .today = str(m_data.value(u"today")), .compact = true };
        if (!m_busy) {
            QPointer<HealthBlock> self(this);
            args.onDose = [self](const QString& date, const QString& id, bool taken) {
                if (self)
                    detach(self->mark(date, id, taken));
            };
        }
        // Kept across rebuilds so a newly taken pill glows in.
        if (oldBox) {
            oldBox->setParent(body);
            oldBox->setArgs(std::move(args));
            m_box = oldBox;
            oldBox = nullptr;
        } else {
            m_box = new PillBox(std::move(args), body);
        }
        column->addWidget(m_box);
    } else if (m_data.value(u"has_history") == QJsonValue(true)) {
        // Stands in for the box when no medicine is active and the week has no intake, but the
        // data still reports a history.
        auto* history = muted(t()->homeTileHealthHistory(), body);
        history->setObjectName(QStringLiteral("healthBlockHistory"));
        column->addWidget(history);
    }

    const QJsonValue next = m_data.value(u"next_visit");
    if (next.isObject()) {
        const QJsonObject visit = next.toObject();
        const bool toBook = visit.value(u"status") == QJsonValue(QStringLiteral("to_book"));
        QStringList parts;
        if (visit.contains(u"doctor") && !visit.value(u"doctor").isNull())
            parts << str(visit.value(u"doctor"));
        // A readable date wins over the free text in `when`. A visit on 4 March with status
        // to_book gives the doctor, "4 March" and the booking note joined by dots; an absent part
        // is skipped and leaves no gap.
        if (const auto date = healthDateTime(visit.value(u"date")))
            parts << formatDate(date->date(), QStringLiteral("d MMMM"));
        else if (visit.value(u"when").isString())
            parts << visit.value(u"when").toString();
        if (toBook)
            parts << t()->healthToBook();
        auto* row = new QHBoxLayout;
        row->setSpacing(AppSpace::xs);
        row->addWidget(
            new IconView(kHospital, 16, toBook ? ColorRef(&AppTokens::amber) : ColorRef(&AppTokens::sky), body));
        auto* text = muted(parts.join(QStringLiteral(" · ")), body);
        text->setObjectName(QStringLiteral("healthBlockVisit"));
        text->setMaxLines(1);
        row->addWidget(text, 1);
        column->addLayout(row);
    }

    // The card deletes the previous body; the box was moved out of it above.
    m_card->setChild(body);
    if (oldBox)
        oldBox->deleteLater();
    m_card->setAccessibleName(heading);
}
