dorvo_add_test(kit_codec_test SOURCES toolkit/codec_test.cpp LIBS Kit)
dorvo_add_test(kit_channel_test SOURCES toolkit/channel_test.cpp LIBS Kit)
