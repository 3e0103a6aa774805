// What a long chat costs: opening a conversation of 5,000 messages (answers with lists, code and
// tables) in the view, and laying out and painting one screen of scrolling towards older messages.
#include "features/chat/view/conversation_list.h"
#include "features/chat/view/conversation_view.h"

#include "app/features/chat/view/fake_model.h"

#include <QtWidgets/QApplication>
#include <benchmark/benchmark.h>

namespace {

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
        view.list()->viewport()->repaint();
        benchmark::DoNotOptimize(view.list()->rowWidget(0));
        state.PauseTiming();
        view.hide();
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
        list->setOffset(list->offset() + 48);
        // Paints what the move left dirty, as the next frame would.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(scrollOneStep)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
