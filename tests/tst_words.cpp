// Every list of command words outside the table (the bash completion, the manual page, the
// help text, command mode's steps) names exactly the table's command-line words, and the sender's
// words each have their wire text. The completion and the manual page name exactly the
// generator's shapes and gen's options.
#include "clocksearch.h"
#include "commandline.h"
#include "commandlinewords.h"
#include "commandrunner.h"
#include "commandsender.h"
#include "commandwords.h"
#include "generator.h"
#include "setuptext.h"
#include "words.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {
QString sourceFile(const QString &path)
{
    QFile f(QStringLiteral(VRT520_SOURCE_DIR "/") + path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(f.readAll());
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

const QString kCompletionPath = QStringLiteral("app/vrt520.bash-completion");
const QString kManPath = QStringLiteral("app/vrt520.1");

// What the completion does after gen, up to the next command word's case.
QString genCompletion()
{
    return sourceFile(kCompletionPath)
        .section(QStringLiteral("\n        gen)\n"), 1)
        .section(QStringLiteral("\n            ;;\n"), 0, 0);
}

// The options the completion offers after gen.
QStringList completedGenOptions()
{
    return QRegularExpression(QStringLiteral("if \\[\\[ \\$cur == -\\* \\]\\]; then\\s+"
                                             "COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\""))
        .match(genCompletion())
        .captured(1)
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The options whose next word the completion takes as their value: those of the patterns of
// its "case $prev" after gen.
QStringList completedAsValued()
{
    const QString cases = genCompletion()
                              .section(QStringLiteral("case $prev in\n"), 1)
                              .section(QStringLiteral("\n            esac"), 0, 0);
    QStringList words;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("^ *([^()\\s][^()\\n]*)\\)$"),
                           QRegularExpression::MultilineOption)
            .globalMatch(cases);
    while (it.hasNext()) {
        for (const QString &word : it.next().captured(1).split(QLatin1Char('|')))
            words.append(word.trimmed());
    }
    return words;
}

// The manual page's entry of gen, its options to the end of their list.
QString manGen()
{
    return sourceFile(kManPath)
        .section(QStringLiteral("\n.BI gen "), 1)
        .section(QStringLiteral("\n.RE\n"), 0, 0);
}

// How the manual page writes an option: "\-\-set\-clock", "\-o".
QString manWord(const QString &name)
{
    return QString(genOptionWord(name)).replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

// The manual page's paragraph of an option, from its mark to the next entry.
QString manParagraph(const QString &name)
{
    return manGen()
        .section(QStringLiteral("\n.BI ") + manWord(name) + QLatin1Char(' '), 1)
        .section(QStringLiteral("\n.TP"), 0, 0);
}
} // namespace

class TstWords : public QObject
{
    Q_OBJECT

private slots:
    void listsMatchTheTable_data();
    void listsMatchTheTable();
    void senderWordsHaveWireTexts();
    void setupWordsMatchTheWindow();
    void shapesMatchTheGenerator_data();
    void shapesMatchTheGenerator();
    void shapeParamsInTheManualPage_data();
    void shapeParamsInTheManualPage();
    void genOptionsInTheStaticFiles_data();
    void genOptionsInTheStaticFiles();
    void staticFilesNameOnlyGenOptions();
};

void TstWords::listsMatchTheTable_data()
{
    QTest::addColumn<QStringList>("listed");
    // The completion's word list.
    const QRegularExpressionMatch completion =
        QRegularExpression(QStringLiteral("local commands=\"([^\"]*)\""))
            .match(sourceFile(QStringLiteral("app/vrt520.bash-completion")));
    QTest::newRow("bash completion")
        << completion.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The manual page: the first word of each entry under COMMANDS.
    const QString man = sourceFile(QStringLiteral("app/vrt520.1"));
    const QString commands =
        man.section(QStringLiteral(".SH COMMANDS"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    QStringList manWords;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("\\.TP\\n\\.BI? (\\w+)")).globalMatch(commands);
    while (it.hasNext())
        manWords.append(it.next().captured(1));
    QTest::newRow("manual page") << manWords;
    // --help: the first word of each line under "Commands:".
    QStringList helpWords;
    const QString help =
        usageText().section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  ")) && line.at(2) != QLatin1Char(' '))
            helpWords.append(line.mid(2).section(QLatin1Char(' '), 0, 0));
    }
    QTest::newRow("--help") << helpWords;
    // The words command mode has steps for.
    QStringList handled;
    for (const CommandLineWord &w : commandLineTable()) {
        if (CommandRunner::handles(w.word))
            handled.append(w.word);
    }
    QTest::newRow("command mode") << handled;
}

void TstWords::listsMatchTheTable()
{
    QFETCH(QStringList, listed);
    QCOMPARE(sorted(listed), sorted(commandLineWords()));
}

void TstWords::senderWordsHaveWireTexts()
{
    ClockState clock;
    QVERIFY(clock_search::searchFast(1.5e9, clock));
    for (const CommandWord &w : commandWords()) {
        QCOMPARE(findCommandWord(w.word), &w);
        if (!w.build || w.word == QLatin1String("load_wfm3"))
            continue;
        const QByteArray wire = wireText(splitWords(w.word + QStringLiteral(" 1")), clock);
        QVERIFY2(wire.startsWith(w.word.toUtf8()) && wire.endsWith('\n') && wire.count('\n') == 1,
                 qPrintable(w.word));
    }
    // A word the table does not hold is none, whatever its letters' case.
    QCOMPARE(findCommandWord(QStringLiteral("RUN")), nullptr);
    QCOMPARE(wireText({QStringLiteral("reboot")}, clock), QByteArray());
}

void TstWords::setupWordsMatchTheWindow()
{
    using namespace setup_words;
    // The completion offers the loop words at the second word after setup, the trigger words
    // at the fourth; the manual page and --help name them all, with the ranges.
    const QString completion = sourceFile(QStringLiteral("app/vrt520.bash-completion"));
    const auto offered = [&completion](int position) {
        return QRegularExpression(
                   QStringLiteral("%1\\) COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\"").arg(position))
            .match(completion)
            .captured(1)
            .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    QCOMPARE(offered(2), loopWords());
    QCOMPARE(offered(4), triggerWords());
    const QString man = sourceFile(QStringLiteral("app/vrt520.1"))
                            .section(QStringLiteral(".BI setup"), 1)
                            .section(QStringLiteral(".TP"), 0, 0);
    const QString help = usageText()
                             .section(QStringLiteral("  setup "), 1)
                             .section(QRegularExpression(QStringLiteral("\n  \\S")), 0, 0);
    for (const QString &text : {man, help}) {
        for (const QString &word : loopWords() + triggerWords())
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" in ") + text));
        for (int number : {kMaxSize, kMaxGapLevel})
            QVERIFY2(text.contains(QString::number(number)), qPrintable(text));
    }
}

void TstWords::shapesMatchTheGenerator_data()
{
    QTest::addColumn<QStringList>("listed");
    // The completion offers the shapes at the word after gen.
    const QString gen = sourceFile(QStringLiteral("app/vrt520.bash-completion"))
                            .section(QStringLiteral("\n        gen)\n"), 1);
    QTest::newRow("bash completion")
        << QRegularExpression(QStringLiteral("\\(\\(position == 1\\)\\); then\\s+"
                                             "COMPREPLY=\\(\\$\\(compgen -W \"([^\"]*)\""))
               .match(gen)
               .captured(1)
               .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The manual page: the .BR lines after "SHAPE is", whose bold arguments are the shapes and
    // whose roman ones the commas and the "or" between them.
    QStringList manShapes;
    const QString man =
        sourceFile(QStringLiteral("app/vrt520.1")).section(QStringLiteral("\nSHAPE is\n"), 1);
    for (const QString &line : man.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String(".BR ")))
            break;
        QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("\"[^\"]*\"|\\S+")).globalMatch(line.mid(4));
        for (int i = 0; it.hasNext(); ++i) {
            const QString argument = it.next().captured(0);
            if (i % 2 == 0)
                manShapes.append(
                    QString(argument).replace(QStringLiteral("\\-"), QStringLiteral("-")));
        }
    }
    QTest::newRow("manual page") << manShapes;
}

void TstWords::shapesMatchTheGenerator()
{
    QFETCH(QStringList, listed);
    QCOMPARE(listed, generator::shapeNames());
}

void TstWords::shapeParamsInTheManualPage_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("duty");
    using generator::ShapeParam;
    const std::pair<ShapeParam, QString> options[] = {
        {ShapeParam::Duty, QStringLiteral("duty")},
        {ShapeParam::Seed, QStringLiteral("seed")},
        {ShapeParam::Formula, QStringLiteral("formula")},
    };
    for (const generator::ShapeRow &row : generator::shapeTable()) {
        QStringList read;
        for (const auto &[param, name] : options) {
            if (row.reads(param))
                read.append(name);
        }
        QTest::newRow(qPrintable(row.name))
            << row.name << read
            << (row.reads(ShapeParam::Duty) ? QString::number(row.duty) : QString());
    }
}

void TstWords::shapeParamsInTheManualPage()
{
    QFETCH(QString, shape);
    QFETCH(QStringList, options);
    QFETCH(QString, duty);
    // The paragraph of each option a shape reads names the shape, and the duty's its default.
    for (const QString &option : options) {
        const QString paragraph = manParagraph(option);
        const QString named = QString(shape).replace(QLatin1Char('-'), QStringLiteral("\\-"));
        QVERIFY2(
            QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(named)))
                .match(paragraph)
                .hasMatch(),
            qPrintable(QStringLiteral("the --%1 paragraph of %2 does not name %3, a shape "
                                      "that reads it")
                           .arg(option, kManPath, shape)));
        if (option == QLatin1String("duty"))
            QVERIFY2(paragraph.contains(duty),
                     qPrintable(QStringLiteral("the --duty paragraph of %1 does not give %2, the "
                                               "duty of %3")
                                    .arg(kManPath, duty, shape)));
    }
}

void TstWords::genOptionsInTheStaticFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("valueName");
    for (const GenOption &o : genOptions())
        QTest::newRow(qPrintable(genOptionWord(o.name))) << o.name << o.valueName;
}

void TstWords::genOptionsInTheStaticFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, valueName);
    const QString word = genOptionWord(name);
    QVERIFY2(completedGenOptions().contains(word),
             qPrintable(QStringLiteral("%1 is missing from the options %2 offers after gen")
                            .arg(word, kCompletionPath)));
    // The word after an option with a value is its value, not an option or a shape to offer.
    QVERIFY2(completedAsValued().contains(word) != valueName.isEmpty(),
             qPrintable(valueName.isEmpty()
                            ? QStringLiteral("%1 takes no value, but the \"case $prev\" of gen in "
                                             "%2 completes one after it")
                                  .arg(word, kCompletionPath)
                            : QStringLiteral("%1 takes a value, but the \"case $prev\" of gen in "
                                             "%2 does not list it")
                                  .arg(word, kCompletionPath)));
    // The manual page names it with the value as --help does: .BI \-\-samples " N".
    const QString marked =
        QRegularExpression::escape(manWord(name)) +
        (valueName.isEmpty()
             ? QStringLiteral("(?![\\w\\\\])")
             : QStringLiteral("\\s+\"\\s*%1\"").arg(QRegularExpression::escape(valueName)));
    QVERIFY2(
        QRegularExpression(marked).match(manGen()).hasMatch(),
        qPrintable(QStringLiteral("%1%2 is missing from the entry of gen in %3")
                       .arg(word, valueName.isEmpty() ? QString() : QLatin1Char(' ') + valueName,
                            kManPath)));
}

void TstWords::staticFilesNameOnlyGenOptions()
{
    QStringList words;
    for (const GenOption &o : genOptions())
        words.append(genOptionWord(o.name));
    for (const QString &word : completedGenOptions() + completedAsValued())
        QVERIFY2(
            words.contains(word),
            qPrintable(QStringLiteral("%1 in %2 is no option of gen").arg(word, kCompletionPath)));
    // Every \-\-word and \-x of the entry; the \- inside a name such as saw\-up is none.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("(?<![\\w\\\\-])((?:\\\\-){1,2}[a-z](?:[a-z]|\\\\-)*)"))
            .globalMatch(manGen());
    while (it.hasNext()) {
        const QString word = it.next().captured(1).remove(QLatin1Char('\\'));
        QVERIFY2(words.contains(word),
                 qPrintable(QStringLiteral("%1 in the entry of gen in %2 is no option of gen")
                                .arg(word, kManPath)));
    }
}

QTEST_MAIN(TstWords)
#include "tst_words.moc"
