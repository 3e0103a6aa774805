#pragma once
// The progress page, tab 5: the overall and sphere levels as rays, experience and rank, the banner of
// levels that rose since the last visit and the path of levels, all from one read of "/api/progress".
// What the user saw last time lives in a small file (`Seen`), so each visit shows what grew.
#include "features/progress/seen.h"
#include "ui/column_swap.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

class ChapterState;
class QVariantAnimation;
class QVBoxLayout;
class ScrollController;
class SubPage;

// What the page's sections need besides the document.
struct ProgressView {
    LevelMap seen;
    QStringList levelUp;
    LevelMap current;
    QVariantAnimation* animation = nullptr;
    std::function<void(const QString& id)> onSphere;
    std::function<void(const QJsonObject& milestone)> onReject;
    std::function<void()> onStories;
    // The choice of the chapter card, kept by the page for the chapter's month; none gives a fresh one.
    QPointer<ChapterState> chapter;
    std::function<void(const QJsonObject& document)> onSaved;
};

class ProgressScreen : public QWidget {
    Q_OBJECT
public:
    struct Args {
        ScrollController* scrollController = nullptr;
        // A tab shows no bar above its list; a pushed page shows one with a back button.
        bool pushed = false;
    };
    explicit ProgressScreen(QWidget* parent = nullptr);
    explicit ProgressScreen(Args args, QWidget* parent = nullptr);
    ~ProgressScreen() override;

    // Reads the document and the seen levels; answers apply in the order they arrive.
    QCoro::Task<void> load();
    // Removes a milestone after asking; its experience goes with it.
    QCoro::Task<void> reject(QJsonObject milestone);
    // The sheet of one sphere with its milestones.
    QCoro::Task<void> sphereSheet(QString id, QJsonObject entry, QJsonArray story);

    // "hero" first, then each sphere id in document order; throws when a present level is not a number.
    static LevelMap levels(const QJsonObject& document);
    // The sections of a switched-on document, in order.
    static QList<QWidget*> content(const QJsonObject& document, const ProgressView& view);
    // The body of a sphere's sheet.
    static QWidget* sphereSheetContent(const QString& id, const QJsonObject& entry, const QJsonArray& story);

    const std::optional<QJsonObject>& document() const { return m_document; }
    std::exception_ptr error() const { return m_error; }
    const LevelMap& seen() const { return m_view.seen; }
    const QStringList& levelUpIds() const { return m_view.levelUp; }
    // Null until the first switched-on document.
    QVariantAnimation* animation() const;
    SubPage* page() const { return m_page; }

Q_SIGNALS:
    // Every load of a switched-on document hands its "celebrations" on; the celebration dialog decides
    // which to show.
    void celebrationsDue(const QJsonArray& celebrations);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void renderBody();
    QVariantAnimation* ensureAnimation();
    void openStories();
    void replaceDocument(const QJsonObject& document);

    Args m_args;
    std::optional<QJsonObject> m_document;
    std::exception_ptr m_error;
    ProgressView m_view;
    QPointer<QVariantAnimation> m_animation;
    SubPage* m_page;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    ColumnSwap m_focus;
    QList<QMetaObject::Connection> m_listeners;
};
