// A test main for test programs whose timing cases need the machine to
// themselves while their other cases do not. tests/CMakeLists.txt registers
// such a program twice (vantorec_test ... TIMING_CASES a b): once with the
// timing cases named on the command line, run alone (label "serial"), and
// once with VANTOREC_LEAVE_OUT="a b", which runs every other case beside the
// other tests. A name in VANTOREC_LEAVE_OUT that is no test function of the
// program fails the run, so a renamed case cannot drop out of both.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QtTest>

#include <cstdio>

namespace testtools {

inline int execLeavingOut(QObject *test, int argc, char **argv)
{
    const QByteArray leaveOutText = qgetenv("VANTOREC_LEAVE_OUT");
    // Cases named on the command line (or options) run as given.
    if (leaveOutText.trimmed().isEmpty() || argc > 1)
        return QTest::qExec(test, argc, argv);
    const QList<QByteArray> leaveOut = leaveOutText.simplified().split(' ');
    const QMetaObject *meta = test->metaObject();
    QList<QByteArray> cases;
    QList<QByteArray> found;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Private || m.parameterCount() != 0)
            continue;
        const QByteArray name = m.name();
        if (name == "initTestCase" || name == "cleanupTestCase" || name == "init" || name == "cleanup"
            || name.endsWith("_data"))
            continue;
        if (leaveOut.contains(name))
            found.append(name);
        else
            cases.append(name);
    }
    for (const QByteArray &name : leaveOut) {
        if (!found.contains(name)) {
            std::fprintf(stderr, "VANTOREC_LEAVE_OUT names %s, which is no test function here\n",
                name.constData());
            return 1;
        }
    }
    if (cases.isEmpty()) {
        std::fprintf(stderr, "VANTOREC_LEAVE_OUT leaves no test function to run\n");
        return 1;
    }
    QList<QByteArray> args { QByteArray(argv[0]) };
    args.append(cases);
    QVector<char *> pointers;
    for (QByteArray &a : args)
        pointers.append(a.data());
    return QTest::qExec(test, pointers.size(), pointers.data());
}

} // namespace testtools

#ifdef QT_WIDGETS_LIB
#define VANTOREC_SPLIT_APP QApplication
#else
#define VANTOREC_SPLIT_APP QGuiApplication
#endif

#define VANTOREC_SPLIT_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char *argv[])                                                                     \
    {                                                                                                    \
        VANTOREC_SPLIT_APP app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                         \
        TestObject tc;                                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                                       \
        return testtools::execLeavingOut(&tc, argc, argv);                                               \
    }
