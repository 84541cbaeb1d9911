// Raw descriptors: interrupted calls are repeated, short transfers continued, close failures
// reported.

#include "core/UFileDescriptor.h"
#include "core/tests/TestSupport.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string Pattern(size_t Size) {
    std::string text(Size, '\0');
    for (size_t i = 0; i < Size; ++i) text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// Ends blocking calls of the thread it is sent to with EINTR while installed.
class TInterruptingSignal {
public:
    TInterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the interrupted call fails with EINTR
        sigaction(SIGUSR1, &action, &FOld);
    }
    ~TInterruptingSignal() { sigaction(SIGUSR1, &FOld, nullptr); }

private:
    struct sigaction FOld {};
};

} // namespace

// A pipe holds far less than the payload, so both sides move it in many short pieces.
TEST(FileDescriptor, WholePayloadCrossesAPipeInShortPieces) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string payload = Pattern(1 << 20);
    std::thread writer([&] {
        EXPECT_TRUE(WriteFull(ends[1], payload.data(), payload.size()));
        EXPECT_TRUE(CloseFileDescriptor(ends[1]));
    });
    std::string received(payload.size() + 10, '\0');
    const ssize_t got = ReadFull(ends[0], received.data(), received.size());
    writer.join();
    CloseFileDescriptor(ends[0]);
    ASSERT_EQ(got, static_cast<ssize_t>(payload.size())); // stops at the end
    EXPECT_EQ(received.substr(0, payload.size()), payload);
}

TEST(FileDescriptor, ReadInterruptedBySignalsIsRepeated) {
    TInterruptingSignal signal;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pthread_t reader = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        // The reader blocks on the empty pipe meanwhile; each signal ends its read with EINTR.
        for (int i = 0; i < 5; ++i) {
            usleep(20000);
            pthread_kill(reader, SIGUSR1);
        }
        EXPECT_TRUE(WriteFull(ends[1], "abc", 3));
        CloseFileDescriptor(ends[1]);
        done = true;
    });
    char buffer[8] = {};
    const ssize_t got = ReadFull(ends[0], buffer, sizeof buffer);
    interrupter.join();
    CloseFileDescriptor(ends[0]);
    EXPECT_TRUE(done);
    EXPECT_EQ(got, 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(FileDescriptor, PositionalReadLeavesTheFilePositionAlone) {
    TTempDir dir;
    const std::string file = dir.Write("f", "0123456789");
    TFileDescriptor handle(OpenFileDescriptor(file, O_RDONLY));
    ASSERT_TRUE(handle.Valid());
    char buffer[8] = {};
    EXPECT_EQ(ReadFullAt(handle.Get(), buffer, sizeof buffer, 6), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(ReadSome(handle.Get(), buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "01");
}

TEST(FileDescriptor, OwnerClosesOnceAndReportsFailures) {
    int handle = -1;
    {
        TFileDescriptor owner(OpenFileDescriptor("/dev/null", O_RDONLY));
        handle = owner.Get();
        ASSERT_GE(handle, 0);
        EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_EQ(fcntl(handle, F_GETFD), -1); // closed by the owner
    EXPECT_FALSE(CloseFileDescriptor(handle));
    EXPECT_EQ(errno, EBADF);

    TFileDescriptor owner(OpenFileDescriptor("/dev/null", O_RDONLY));
    EXPECT_TRUE(owner.Close());
    EXPECT_FALSE(owner.Valid());
    EXPECT_TRUE(owner.Close()); // nothing left to close
}

TEST(FileDescriptor, FailuresComeBackWithTheirErrorNumber) {
    char buffer[4];
    EXPECT_EQ(ReadFull(-1, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(WriteFull(-1, "x", 1));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(OpenFileDescriptor("/nonexistent-folder/x", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}
