/*
 * Pins down the repository's error values: which kind each factory gives, which sentence it shows,
 * and when two errors are equal. Factories build the errors, and the tests read them back through
 * kind(), what(), fileName() and reason(). The two factories that take a text put it both in the
 * sentence and behind an accessor.
 */
#include <gtest/gtest.h>

#include "core/ContextRepositoryError.h"

namespace velto {
namespace repository_error_test {

using E = ContextRepositoryError;

TEST(RepositoryErrorTest, EveryCaseDescribesItselfInItsSentence) {
    struct Case {
        E error;
        E::Kind kind;
        const char* sentence;
    };
    // The sentences are spelled out in full, so a changed word fails here. The text for
    // invalidState is passed without a full stop: "revision overflow" ends up as "The library
    // could not be saved: revision overflow."
    const Case cases[] = {
        {E::invalidState("revision overflow"), E::Kind::invalidState,
         "The library could not be saved: revision overflow."},
        {E::unavailableBackupAudio("Lecture 1.m4a"), E::Kind::unavailableBackupAudio,
         "The linked audio for Lecture 1.m4a is unavailable, exceeds backup limits, or does not "
         "match its saved identity."},
        {E::invalidPayload(), E::Kind::invalidPayload,
         "A source payload is missing, changed, or invalid."},
        {E::unsupportedSchema(), E::Kind::unsupportedSchema,
         "This library or backup uses an unsupported version."},
        {E::invalidBackup(), E::Kind::invalidBackup,
         "The backup is incomplete or invalid. The current library was preserved."},
        {E::libraryChangedDuringRestore(), E::Kind::libraryChangedDuringRestore,
         "The library changed after restore was requested. Your newer work was preserved. "
         "Review it before restoring again."},
        {E::destinationExists(), E::Kind::destinationExists,
         "Choose a new, empty backup destination."},
        {E::unsafePath(), E::Kind::unsafePath,
         "The selected location is not a supported regular file or directory."},
        {E::lockUnavailable(), E::Kind::lockUnavailable,
         "The library transaction lock could not be acquired."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_STREQ(c.error.what(), c.sentence);
    }
}

TEST(RepositoryErrorTest, TheAudioFileNameIsCarriedUnchanged) {
    // The umlaut and the en dash take several bytes each in UTF-8, so a name cut or re-encoded on
    // the way would no longer compare equal.
    E error = E::unavailableBackupAudio("Vorlesung Übung 3 – Teil 2.m4a");
    EXPECT_EQ(error.fileName(), "Vorlesung Übung 3 – Teil 2.m4a");
    EXPECT_STREQ(error.what(),
                 "The linked audio for Vorlesung Übung 3 – Teil 2.m4a is unavailable, exceeds "
                 "backup limits, or does not match its saved identity.");
}

TEST(RepositoryErrorTest, EqualityComparesTheCaseAndItsText) {
    EXPECT_EQ(E::lockUnavailable(), E::lockUnavailable());
    EXPECT_EQ(E::invalidState("a"), E::invalidState("a"));
    EXPECT_NE(E::invalidState("a"), E::invalidState("b"));
    // Neither error is given a text, so the kind alone must tell them apart.
    EXPECT_NE(E::invalidPayload(), E::unsafePath());
    EXPECT_EQ(E::invalidState("revision overflow").reason(), "revision overflow");
}

}  // namespace repository_error_test
}  // namespace velto
