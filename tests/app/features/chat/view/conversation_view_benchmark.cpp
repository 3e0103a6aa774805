// What a long chat costs: opening a conversation of 5,000 messages (answers with lists, code and
// tables) in the view, and laying out and painting one screen of scrolling towards older messages.
#include "features/chat/view/bubbles.h"
#include "features/chat/view/conversation_list.h"
#include "features/chat/view/conversation_view.h"

#include "app/features/chat/view/fake_model.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

// Even rows are the user's and odd ones answers, which take the four samples in turn: row 1 gets
// the first, row 7 the fourth and row 9 the first again. The mix makes the cost cover lists, code,
// tables and plain text.
QList<ChatMessage> longChat(int count)
{
    const QStringList answers {
        QStringLiteral("Sure. Here is the plan for today:\n\n- **09:00** stand-up\n- 10:30 review the draft\n- 14:00 "
                       "gym\n\nAnything to move?"),
        QStringLiteral("```python\nfor day in week:\n    plan(day)\n    review(day)\n```\nThat loop is all it takes."),
        QStringLiteral("| Day | Hours | Focus |\n|---|---|---|\n| Mon | 6 | writing |\n| Tue | 4 | calls |\n| Wed | 7 "
                       "| deep work |"),
        QStringLiteral("I moved the dentist to Thursday at 16:00 and left a note in the plan. You have a free "
                       "evening on Wednesday now, which is a good moment for the long walk you wanted."),
    };
    QList<ChatMessage> rows;
    for (int i = 0; i < count; ++i) {
        const bool mine = i % 2 == 0;
        rows.append(msg(mine ? QStringLiteral("user") : QStringLiteral("assistant"),
            mine ? QStringLiteral("Question number %1: what about tomorrow?").arg(i)
                 : answers[(i / 2) % answers.size()],
            QString::number(i)));
    }
    return rows;
}

void openChatOf5000(benchmark::State& state)
{
    FakeModel model;
    model.rows = longChat(5000);
    model.olderCursor = QStringLiteral("cursor");
    for (auto _ : state) {
        ChatConversationView view({ .model = &model });
        view.resize(680, 900);
        view.show();
        view.list()->layoutNow();
        // repaint() paints before it returns, unlike update(), so the painting falls inside the
        // measured time.
        view.list()->viewport()->repaint();
        benchmark::DoNotOptimize(view.list()->rowWidget(0));
        state.PauseTiming();
        view.hide();
        // No event loop runs between rounds, so objects waiting for deleteLater() would pile up.
        // They are deleted here with the clock stopped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(openChatOf5000)->Unit(benchmark::kMillisecond);

void scrollOneScreen(benchmark::State& state)
{
    FakeModel model;
    model.rows = longChat(5000);
    model.olderCursor = QStringLiteral("cursor");
    ChatConversationView view({ .model = &model });
    view.resize(680, 900);
    view.show();
    ConversationList* list = view.list();
    list->layoutNow();
    for (auto _ : state) {
        // Goes back to the start while a full step still fits, so no round measures a shortened
        // move. With a viewport of 900 and a maximum of 10000, that happens above offset 8200.
        if (list->offset() + 2 * list->viewport()->height() > list->maxOffset()) {
            state.PauseTiming();
            list->setOffset(0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state.ResumeTiming();
        }
        list->setOffset(list->offset() + list->viewport()->height());
        list->viewport()->repaint();
    }
}
BENCHMARK(scrollOneScreen)->Unit(benchmark::kMillisecond);

// One wheel step (48 px): what a single frame of smooth scrolling costs.
void scrollOneStep(benchmark::State& state)
{
    FakeModel model;
    model.rows = longChat(5000);
    ChatConversationView view({ .model = &model });
    view.resize(680, 900);
    view.show();
    ConversationList* list = view.list();
    list->layoutNow();
    for (auto _ : state) {
        if (list->offset() + 2 * list->viewport()->height() > list->maxOffset()) {
            state.PauseTiming();
            list->setOffset(0);
            state.ResumeTiming();
        }
        // Much smaller than the viewport, so most of the screen stays as it was and the round
        // shows the cost of a small move.
        list->setOffset(list->offset() + 48);
        // Paints what the move left dirty, as the next frame would.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(scrollOneStep)->Unit(benchmark::kMillisecond);

// One long answer (a numbered list of short paragraphs with bold and code) shown whole: what building,
// measuring and painting its bubble costs at a size in KB. Sets the size from which a bubble cuts.
void bubbleOfLongAnswer(benchmark::State& state)
{
    // The argument is in KB. The loop below compares it with a count of characters, which equals
    // bytes because the text is plain ASCII, and overshoots by less than one item.
    const int bytes = int(state.range(0)) * 1024;
    QString text = QStringLiteral("Here is what I found:\n\n");
    for (int i = 1; text.size() < bytes; ++i)
        text += QStringLiteral("%1. **Step %1.** Check the `config` of the service, then write down what changed and "
                               "why, so the next review reads it in one go.\n")
                    .arg(i);
    QPixmap canvas(680, 900);
    // The text and the canvas are made once outside the loop; a round pays only for the bubble.
    for (auto _ : state) {
        ChatBubble bubble({ .message = msg(QStringLiteral("assistant"), text, QStringLiteral("1")) });
        const int height = bubble.heightForWidth(680);
        bubble.resize(680, height);
        // The whole answer is laid out at its full height, but only the top 900 px are painted,
        // about what a window would show.
        bubble.render(&canvas, QPoint(), QRegion(0, 0, 680, 900));
        benchmark::DoNotOptimize(height);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
// The sizes run from 6 to 128 KB, so the growth in cost can be read from one run.
BENCHMARK(bubbleOfLongAnswer)->Arg(6)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when QApplication is constructed, so this has to be set first. With
    // "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Takes the benchmark flags out of the arguments, after QApplication has removed those it
    // knows itself.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
