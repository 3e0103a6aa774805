#pragma once
// The standard states of a page: waiting, empty, failed, and a hint.
#include "base/api_error.h"
#include "ui/icons.h"
#include "ui/surfaces.h"
#include "ui/tokens.h"

#include <QtWidgets/QWidget>
#include <exception>
#include <functional>
#include <optional>

class QPushButton;
class QVariantAnimation;
class StyledText;

// An indeterminate circular progress indicator.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(int size, qreal stroke, ColorRef color = {}, QWidget* parent = nullptr);
    qreal strokeWidth() const { return m_stroke; }
    QColor color() const;
    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    int m_size;
    qreal m_stroke;
    ColorRef m_color;
    qreal m_phase = 0;
    QVariantAnimation* m_anim;
};

// The page-sized progress indicator, centred inside `inset`.
class Loading : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QMargins inset = { 48, 48, 48, 48 };
    };
    explicit Loading(QWidget* parent = nullptr);
    explicit Loading(Args args, QWidget* parent = nullptr);
    ProgressRing* ring() const { return m_ring; }

private:
    ProgressRing* m_ring;
};

// A small progress indicator in a `size` box: stroke 2.2 from 16 px up, else 2.
class Spinner : public ProgressRing {
    Q_OBJECT
public:
    struct Args {
        int size = 16;
        ColorRef color = {};
    };
    explicit Spinner(Args args, QWidget* parent = nullptr);
    static qreal strokeFor(int size) { return size >= 16 ? 2.2 : 2.0; }
};

// A card saying there is nothing here: icon, title, text and an optional action.
class EmptyState : public GlassCard {
    Q_OBJECT
public:
    struct Args {
        AppIcon icon;
        QString title;
        QString text;
        QWidget* action = nullptr;
    };
    explicit EmptyState(Args args, QWidget* parent = nullptr);
    StyledText* titleText() const { return m_title; }
    StyledText* bodyText() const { return m_text; }

private:
    StyledText* m_title;
    StyledText* m_text;
};

// One muted line for an empty list.
class EmptyLine : public QWidget {
    Q_OBJECT
public:
    struct Args {
        QString text;
        bool centred = false;
    };
    explicit EmptyLine(Args args, QWidget* parent = nullptr);
    StyledText* line() const { return m_text; }

private:
    StyledText* m_text;
};

// In place of content that failed to load: the server's own text for an API error, the no-connection
// texts for anything else; one button retries.
class ErrorBox : public EmptyState {
    Q_OBJECT
public:
    ErrorBox(const ApiError& error, std::function<void()> onRetry, QWidget* parent = nullptr);
    // Any failure caught from an operation; an `ApiError` in it is read as above.
    ErrorBox(std::exception_ptr error, std::function<void()> onRetry, QWidget* parent = nullptr);
    QPushButton* retryButton() const { return m_retry; }

    static QString titleFor(const ApiError* error);
    static QString textFor(const ApiError* error);

private:
    ErrorBox(const std::optional<ApiError>& error, std::function<void()> onRetry, QWidget* parent);
    QPushButton* m_retry = nullptr;
};

// A hint in the amber category colour.
class Note : public Panel {
    Q_OBJECT
public:
    struct Args {
        QString text;
        AppIcon icon = {};
    };
    explicit Note(Args args, QWidget* parent = nullptr);
};
