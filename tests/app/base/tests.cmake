dorvo_add_test(chat_attachment_test SOURCES app/base/attachment_test.cpp LIBS App)
dorvo_add_test(exchange_test SOURCES app/base/exchange_test.cpp LIBS App)
dorvo_add_test(heap_ahead_test SOURCES app/base/heap_ahead_test.cpp LIBS App)
dorvo_add_test(json_order_test SOURCES app/base/json_order_test.cpp LIBS App)
