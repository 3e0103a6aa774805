// The fixed tables of the phone panel: site patterns, app sets by Android package and section kinds, as
// the phone's content watcher reports them. A site pattern is a full domain, a service name ending in "."
// for all its top-level domains, or a service with its subdomain and without the top-level domain.
#include "features/journal/time_phone.h"

#include "l10n/l10n.h"

#include <QtCore/QStringList>

namespace TimePhone {

namespace {

// Code hosting and questions, AI assistants, documents and storage, the encyclopedia, courses and
// programming practice, preprints, developer documentation, translators and the company's own tracker.
const std::array<const char*, 23> kWorkSites = { "github.com", "gitlab.", "stackoverflow.com", "stackexchange.com",
    "chatgpt.com", "claude.ai", "gemini.google", "docs.google", "drive.google", "notion.", "dropbox.", "wikipedia.org",
    "coursera.org", "udemy.", "stepik.org", "leetcode.", "arxiv.org", "developer.mozilla", "docs.python",
    "studio.youtube", "translate.google", "deepl.com", "atlassian.net" };

// Video and short video, photo feeds, forums, microblogs and social networks, streaming, a picture board.
const std::array<const char*, 15> kFeedSites
    = { "youtube.", "youtu.be", "tiktok.com", "instagram.com", "reddit.com", "pikabu.ru", "twitter.com", "x.com",
          "threads.net", "facebook.com", "vk.com", "dzen.ru", "twitch.tv", "9gag.com", "pinterest." };

// Web messengers, mail and a voice chat.
const std::array<const char*, 5> kTalkSites
    = { "web.telegram.org", "web.whatsapp.com", "mail.google", "outlook.live.com", "discord.com" };

// AI assistants, office and notes, code hosting, team chat, mail, languages and courses.
const std::array<const char*, 21> kWorkApps = { "com.openai.chatgpt", "com.anthropic.claude",
    "com.google.android.apps.bard", "com.microsoft.office.word", "com.microsoft.office.excel",
    "com.microsoft.office.onenote", "com.google.android.apps.docs", "com.google.android.apps.docs.editors.docs",
    "com.google.android.apps.docs.editors.sheets", "com.google.android.keep", "com.notion.id", "com.evernote",
    "md.obsidian", "com.github.android", "com.Slack", "com.microsoft.teams", "com.google.android.gm",
    "com.microsoft.office.outlook", "com.duolingo", "org.coursera.android", "com.udemy.android" };

// Video, photo, short video, social networks, forums and streaming.
const std::array<const char*, 16> kFeedApps = { "com.google.android.youtube", "com.instagram.android",
    "com.zhiliaoapp.musically", "com.ss.android.ugc.trill", "com.facebook.katana", "com.twitter.android",
    "com.instagram.barcelona", "com.vkontakte.android", "com.linkedin.android", "com.reddit.frontpage", "com.tumblr",
    "com.pinterest", "com.snapchat.android", "tv.twitch.android.app", "com.netflix.mediaclient", "ru.rutube.app" };

// Messengers, the phone, text messages and video calls.
const std::array<const char*, 12> kTalkApps
    = { "org.telegram.messenger", "org.thunderdog.challegram", "com.whatsapp", "com.viber.voip", "com.discord",
          "com.google.android.apps.messaging", "com.android.mms", "com.samsung.android.messaging",
          "com.google.android.dialer", "com.android.dialer", "com.skype.raider", "us.zoom.videomeetings" };

struct SectionKind {
    const char* kind;
    const char* group;
};
const std::array<SectionKind, 14> kSections = { {
    { "reels", "feed" },
    { "feed", "feed" },
    { "explore", "feed" },
    { "profile", "feed" },
    { "direct", "talk" },
    { "shorts", "feed" },
    { "video", "feed" },
    { "browse", "feed" },
    { "channel", "feed" },
    { "group", "talk" },
    { "chat", "talk" },
    { "bot", "other" },
    { "list", "talk" },
    { "other", "other" },
} };

bool matches(const QString& domain, QLatin1StringView pattern)
{
    if (domain == pattern || domain.startsWith(pattern) || domain.contains(u'.' + QString(pattern)))
        return true;
    return pattern.endsWith(u'.') && domain.contains(pattern);
}

template <std::size_t N> bool anyMatches(const QString& domain, const std::array<const char*, N>& patterns)
{
    for (const char* pattern : patterns) {
        if (matches(domain, QLatin1StringView(pattern)))
            return true;
    }
    return false;
}

template <std::size_t N> bool holds(const std::array<const char*, N>& set, const QString& package)
{
    for (const char* entry : set) {
        if (package == QLatin1StringView(entry))
            return true;
    }
    return false;
}

} // namespace

const char* const kBrowser = "com.android.chrome";

const std::array<BreakdownApp, 3> kBreakdownApps = { {
    { "com.instagram.android", "Instagram" },
    { "com.google.android.youtube", "YouTube" },
    { "org.telegram.messenger", "Telegram" },
} };

QString _siteGroup(const QString& domain)
{
    if (anyMatches(domain, kWorkSites))
        return QStringLiteral("work");
    if (anyMatches(domain, kFeedSites))
        return QStringLiteral("feed");
    if (anyMatches(domain, kTalkSites))
        return QStringLiteral("talk");
    return QStringLiteral("other");
}

QString _appGroup(const QString& package)
{
    if (holds(kWorkApps, package))
        return QStringLiteral("work");
    if (holds(kFeedApps, package))
        return QStringLiteral("feed");
    if (holds(kTalkApps, package))
        return QStringLiteral("talk");
    return QStringLiteral("other");
}

std::optional<QString> sectionGroup(const QString& kind)
{
    for (const SectionKind& entry : kSections) {
        if (kind == QLatin1StringView(entry.kind))
            return QString::fromLatin1(entry.group);
    }
    return std::nullopt;
}

QString _sectionLabel(const QString& kind)
{
    // Names of the apps' own sections, the same in every language.
    if (kind == u"reels")
        return QStringLiteral("Reels");
    if (kind == u"shorts")
        return QStringLiteral("Shorts");
    const auto texts = t();
    if (kind == u"feed")
        return texts->timeSecFeed();
    if (kind == u"explore")
        return texts->timeSecExplore();
    if (kind == u"profile")
        return texts->timeSecProfile();
    if (kind == u"direct")
        return texts->timeSecDirect();
    if (kind == u"video")
        return texts->timeSecVideo();
    if (kind == u"browse")
        return texts->timeSecBrowse();
    if (kind == u"channel")
        return texts->timeSecChannel();
    if (kind == u"group")
        return texts->timeSecGroup();
    if (kind == u"chat")
        return texts->timeSecChat();
    if (kind == u"bot")
        return texts->timeSecBot();
    if (kind == u"list")
        return texts->timeSecList();
    if (kind == u"other")
        return texts->timeSecOther();
    return kind;
}

} // namespace TimePhone
