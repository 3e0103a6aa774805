/*
 * Checks that looking up a function by library path and name gives the same non-null address each
 * time, and that a missing library, a missing function or a null address yields a null or empty
 * result.
 */
#include <kit/module.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

namespace {

// A module of the project's own: the host's sound output.
const QString kSound = QStringLiteral(DORVO_SOUND_MODULE);

TEST(Module, ResolvesAFunctionOfALibraryLoadedOnFirstUse)
{
    const QFunctionPointer first = kit::resolveModule(kSound, "dorvo_make_sound_output");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(kit::resolveModule(kSound, "dorvo_make_sound_output"), first) << "loaded once, the same function";
    // Comparing as QDir rather than as text lets two spellings of one directory, such as with a
    // trailing slash, count as equal.
    EXPECT_EQ(QDir(kit::folderHolding(reinterpret_cast<const void*>(first))), QFileInfo(kSound).absoluteDir())
        << "the folder of the library that holds the function";
}

TEST(Module, AMissingLibraryOrFunctionIsNull)
{
    EXPECT_EQ(kit::resolveModule(kSound, "no_such_function"), nullptr);
    const QString missing = QDir::temp().filePath(QStringLiteral("dorvo-no-such-module.so"));
    EXPECT_EQ(kit::resolveModule(missing, "dorvo_make_sound_output"), nullptr);
    EXPECT_EQ(kit::resolveModule(missing, "dorvo_make_sound_output"), nullptr) << "asked again, still none";
    EXPECT_TRUE(kit::folderHolding(nullptr).isEmpty());
}

} // namespace
