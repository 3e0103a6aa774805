#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

// The persona as the server keeps it ("persona": name, gender, preset, custom, lang; "user": name,
// gender). Further keys stay as received.
using PersonaDocument = QJsonObject;

// A name in the six grammatical cases; a form the document lacks is the empty text.
struct NameCases {
    // The case keys, in the order screens list them.
    static constexpr std::array<const char*, 6> kKeys { "nom", "gen", "dat", "acc", "ins", "pre" };

    std::array<QString, 6> forms;

    QString value(QStringView key) const;
    QJsonObject toJson() const;
    bool operator==(const NameCases&) const = default;
};

// The assistant persona of the signed-in account and the language of every text. Holds the current
// document (the default one until a real one is known); every getter reads it afresh.
class Persona : public QObject {
    Q_OBJECT
public:
    static Persona& instance();

    // The change notifier: a new document was published.
    const PersonaDocument& data() const { return m_data; }

    QString lang() const;
    QLocale locale() const;
    // The assistant's name in a case; outside Russian always the nominative.
    QString nameIn(const QString& grammaticalCase) const;
    QString name() const { return nameIn(QStringLiteral("nom")); }
    QString g() const;
    QString ug() const;
    QString preset() const;
    QString custom() const;
    NameCases names() const;
    NameCases userNames() const;

    // Shows the disk copy of the signed-in account, if any.
    QCoro::Task<void> load();
    // The document from the server; errors propagate.
    QCoro::Task<PersonaDocument> fetch(bool cached = true);
    // Fetches and publishes a document that differs as JSON text; never fails.
    QCoro::Task<void> refresh();
    // Posts the changed fields; the server's full document is kept on disk and published.
    QCoro::Task<void> save(QJsonObject fields);
    // The default document in the current language, published.
    PersonaDocument reset();
    // Case forms of a name the server proposes for the current language.
    QCoro::Task<NameCases> proposeCases(QString name, QString gender);
    // The assistant's current system prompt.
    QCoro::Task<QString> prompt();
    // Sends the host the texts of its notifications and tiles; never fails.
    QCoro::Task<void> pushNativeTexts();
    // The texts pushNativeTexts sends, by id.
    QVariantMap nativeTexts() const;

    static PersonaDocument defaultDocument();

    // Replaces the current document and tells everyone: texts, locale and every view follow it.
    void _publish(PersonaDocument document);
    QJsonObject _p() const;
    QJsonObject _u() const;
    static NameCases _cases(const QJsonValue& name);
    std::optional<QString> _cacheKey() const;
    static bool _ownsSession(const std::optional<QString>& token);

    void resetForTesting();
    // Tests shorten the wait for proposed case forms.
    void setCasesTimeout(std::chrono::milliseconds timeout) { m_casesTimeout = timeout; }

Q_SIGNALS:
    void dataChanged();

private:
    Persona();
    ~Persona() override;

    PersonaDocument m_data;
    std::chrono::milliseconds m_casesTimeout { 180000 };
    quint64 m_generation = 0; // bumped by resetForTesting so late replies are dropped
};
