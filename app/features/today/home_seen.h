#pragma once
// Which insights Today has already shown: the day each was first listed, or that it was hidden.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

#include <memory>

class PreferenceStore;

// The stable key of one insight: its id, else its date and title.
QString insightKey(const QJsonObject& insight);

class HomeSeen {
public:
    // Null uses the app's own settings store.
    explicit HomeSeen(std::shared_ptr<PreferenceStore> store = {});

    // The insights to show today, in the given order; on any failure the input unchanged.
    QCoro::Task<QJsonArray> fresh(QJsonArray insights);
    // Records the insight as hidden; failures are swallowed.
    QCoro::Task<void> hide(QString key);

    static QString _pref() { return QStringLiteral("home_seen"); }
    // Tests swap the store that a default-made HomeSeen uses; null restores the app's own.
    static void setDefaultStore(std::shared_ptr<PreferenceStore> store);

private:
    std::shared_ptr<PreferenceStore> m_store;
};
