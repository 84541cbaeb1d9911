// The desktop secret store marks the process before a password passes through it, so that no
// core file and no other process can see the password. Run by CTest through
// scripts/with-secret-store.sh, one case per process: a process, once marked, stays marked.

#include "core/USecrets.h"
#include "ui/common/UQtSecretStore.h"

#include <QtTest>

class SecretStoreTest : public QObject {
    Q_OBJECT

    static void NeedThePrivateStore() {
        if (qEnvironmentVariableIsEmpty("VESQUIN_PRIVATE_BUS"))
            QSKIP("needs the private bus and keyring of scripts/with-secret-store.sh");
    }

private slots:
    void AReadMarksTheProcess() {
        NeedThePrivateStore();
        QVERIFY(!SecretsKeptOutOfCoreDumps());
        QCOMPARE(ReadSecret("Vesquin test", "nobody@nowhere"), std::string());
        QVERIFY(SecretsKeptOutOfCoreDumps());
    }

    void AWriteMarksTheProcessAndTheSecretReadsBack() {
        NeedThePrivateStore();
        QVERIFY(!SecretsKeptOutOfCoreDumps());
        QCOMPARE(WriteSecret("Vesquin test", "pepico@127.0.0.1", "s3cret"), std::string());
        QVERIFY(SecretsKeptOutOfCoreDumps());
        QCOMPARE(ReadSecret("Vesquin test", "pepico@127.0.0.1"), std::string("s3cret"));
    }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "SecretStoreTest.moc"
