// A test program whose timing checks need the machine to themselves, and
// whose other checks do not, runs as two ctest entries (tests/CMakeLists.txt,
// TIMED_FUNCTIONS): VANTOREC_TEST_PART=timed runs the functions named in its
// main, VANTOREC_TEST_PART=rest all the others, in the order they are
// declared. Unset (run by hand), the program runs everything.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <cstdio>

namespace testtools {

inline int execPart(QObject *test, int argc, char **argv, const QStringList &timed)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QByteArray part = qgetenv("VANTOREC_TEST_PART");
    if (part.isEmpty())
        return QTest::qExec(test, args);
    if (part != "timed" && part != "rest") {
        std::fprintf(stderr, "VANTOREC_TEST_PART is \"timed\" or \"rest\", not \"%s\"\n", part.constData());
        return 2;
    }
    static const QStringList fixtures = {"initTestCase", "cleanupTestCase", "init", "cleanup"};
    const QMetaObject *meta = test->metaObject();
    QStringList chosen, declared;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        const QString name = QString::fromLatin1(m.name());
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0
            || fixtures.contains(name) || name.endsWith(QLatin1String("_data")))
            continue;
        declared << name;
        if (timed.contains(name) == (part == "timed"))
            chosen << name;
    }
    for (const QString &name : timed) {
        if (!declared.contains(name)) {
            std::fprintf(stderr, "no test function %s\n", qPrintable(name));
            return 2;
        }
    }
    return QTest::qExec(test, args + chosen);
}

} // namespace testtools

// QTEST_MAIN with the functions of the timed part named.
#define VANTOREC_TEST_MAIN_TIMED(TestObject, ...)                                                  \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return testtools::execPart(&tc, argc, argv, QStringList{__VA_ARGS__});                     \
    }
