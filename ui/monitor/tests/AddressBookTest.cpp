// The address book: line splitting, sorting, checks at confirmation, the rows kept by contact,
// the recipient lists and the settings section.

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "ui/monitor/UAddressBook.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

// A run of blanks, tabs, commas and semicolons counts as one separator, and one at either end of
// the line adds no empty field. Quotes keep separators inside a field and may open in the middle
// of a word, so Mc"Do nald"s becomes the one field McDo nalds. A doubled quote inside quotes
// stands for a single one, and a quote left open runs to the end of the line.
TEST(AddressBook, LinesSplitAtRunsOfSeparatorsAndQuotesGroup) {
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"Ann 0171234 ann@example.org", {"Ann", "0171234", "ann@example.org"}},
        {"  Ann,;\t 0171234 ;; ann@example.org ", {"Ann", "0171234", "ann@example.org"}},
        {"\"Ann Lee, PhD\" +49171 a@b.org", {"Ann Lee, PhD", "+49171", "a@b.org"}},
        {"\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}},
        {"Mc\"Do nald\"s 1", {"McDo nalds", "1"}},
        {"\"open quote to the end", {"open quote to the end"}},
        {"", {}},
        {" ,;\t", {}},
    };
    // The line is streamed into the message because EXPECT_EQ goes on after a failure, and the
    // output must tell which case it was.
    for (const auto& [line, fields] : cases) EXPECT_EQ(SplitAddressLine(line), fields) << line;
}

TEST(AddressBook, PhoneNumbersAndAddressesMustBeWellFormed) {
    for (const char* good : {"123", "+491711234567", "00491711234567"})
        EXPECT_TRUE(WellFormedPhoneNumber(good)) << good;
    // 12 and 123 mark the lower bound of three digits, and the last entry, with 21 digits, is
    // beyond the upper one. A plus sign counts only in front and does not replace digits. The
    // other entries show that no blank, letter or bracket may stand among the digits, since the
    // number becomes the part before the @ of an SMS address.
    for (const char* bad : {"", "+", "12", "12a4", "+49 171", "1<2>3", "123456789012345678901"})
        EXPECT_FALSE(WellFormedPhoneNumber(bad)) << bad;
    for (const char* good : {"ann@example.org", "a.b+c@x-y.example", "o'hara@localhost"})
        EXPECT_TRUE(WellFormedEmailAddress(good)) << good;
    // The dot rules hold on both sides of the @: none at the start, no two in a row. A domain may
    // lack a dot, as localhost above does, but no part of it may begin with a hyphen. The entry
    // with a line break matters because a line break ends an SMTP command, so such text could not
    // be handed over as one recipient.
    for (const char* bad : {"", "ann", "@example.org", "ann@", "a b@x.org", "<a@x.org>",
                            "a@x.org>\r\nRCPT TO:<b@y.org", "a..b@x.org", ".a@x.org", "a@-x.org",
                            "a@x..org", "a@b@c.org", "a\"b@x.org"})
        EXPECT_FALSE(WellFormedEmailAddress(bad)) << bad;
}

TEST(AddressBook, ConfirmSortsWithoutRegardToCaseAndRefusesBadLinesByNumber) {
    TAddressBook book;
    // The blank line is dropped and the leading blanks of the ann line are trimmed. The order
    // tells the two ways of sorting apart: by plain character codes "Bob" would come before "ann".
    book.Confirm({"zoe 111 z@x.org", "", "Bob 222 b@x.org", "  ann 333 a@x.org"});
    EXPECT_EQ(book.Lines(), (Fields{"ann 333 a@x.org", "Bob 222 b@x.org", "zoe 111 z@x.org"}));
    EXPECT_EQ(book.Names(), (Fields{"ann", "Bob", "zoe"}));

    const std::vector<std::pair<Fields, std::string>> refused = {
        {{"Ann 333 a@x.org", "Bob 222"},
         "Address book line 2 \"Bob 222\": a contact needs a name, a phone number and an e-mail "
         "address."},
        {{"Bob 22x b@x.org"},
         "Address book line 1 \"Bob 22x b@x.org\": \"22x\" is not a phone "
         "number."},
        {{"", "Bob 222 \"b@x.org>\""},
         "Address book line 2 \"Bob 222 \"b@x.org>\"\": \"b@x.org>\" is not an e-mail address."},
        {{"Bob 222 b@x.org", "Bob 333 c@x.org"},
         "Address book line 2 \"Bob 333 c@x.org\": the name \"Bob\" is used twice."},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(ErrorOf([&] { book.Confirm(c.first); }), c.second);
        EXPECT_EQ(book.Names(), (Fields{"ann", "Bob", "zoe"})); // unchanged
    }
}

TEST(AddressBook, RowsKeepTheirContactWhenTheBookChanges) {
    TAddressBook book;
    book.Confirm({"Carl 333 c@x.org", "Dora 444 d@x.org"});
    // Choose takes a position in the sorted book, here 1 for Dora and 0 for Carl. IndexOf finds it
    // by name, so the test does not depend on the order typed.
    book.Choose(0, book.IndexOf("Dora"));
    book.SetSMS(0, true);
    book.Choose(1, book.IndexOf("Carl"));
    book.SetEmail(1, true);
    // Abe sorts to the front and pushes Carl from 0 to 1 and Dora from 1 to 2. The rows must
    // follow their contacts; had they kept the bare positions, row 0 would now mean Carl and row 1
    // Abe.
    book.Confirm({"Carl 333 c@x.org", "Dora 444 d@x.org", "Abe 111 a@x.org"});
    EXPECT_EQ(book.ChosenIndex(0), 2);
    EXPECT_EQ(book.ChosenIndex(1), 1);
    // SMS addresses come first and e-mail addresses after them, whatever the row. An SMS address
    // is the phone number in front of the gateway's domain.
    EXPECT_EQ(book.Recipients("sms.example").All(), "444@sms.example, c@x.org");
    // A contact removed from the book leaves its row empty.
    book.Confirm({"Dora 444 d@x.org"});
    // With Abe and Carl gone Dora is at 0, and row 0 follows her there.
    EXPECT_EQ(book.ChosenIndex(0), 0);
    EXPECT_EQ(book.ChosenIndex(1), -1);
    EXPECT_EQ(book.Choices()[1].Name, "");
}

TEST(AddressBook, RecipientsListTheTickedBoxesRowByRow) {
    TAddressBook book;
    book.Confirm({"Ann +49111 ann@x.org", "Bob 222 bob@x.org", "Cy 333 cy@x.org"});
    EXPECT_FALSE(book.Recipients("gw.example").Any());
    // The rows are chosen against the book's order: row 0 takes Bob (1) and row 2 takes Ann (0).
    // Bob's number therefore has to come before Ann's in the result, which shows that the rows set
    // the order.
    book.Choose(0, 1);
    book.SetSMS(0, true);
    book.SetEmail(0, true);
    book.Choose(2, 0);
    book.SetSMS(2, true);
    book.SetEmail(1, true); // row 1 has no contact: nothing
    TRecipients recipients = book.Recipients("gw.example");
    EXPECT_EQ(recipients.SMSAddress, "222@gw.example, +49111@gw.example");
    EXPECT_EQ(recipients.EmailAddress, "bob@x.org");
    EXPECT_EQ(recipients.All(), "222@gw.example, +49111@gw.example, bob@x.org");
    // A hint is the contact's whole line and depends on the choice, not on which boxes are ticked:
    // row 2 has only SMS ticked and still shows Ann's e-mail address.
    EXPECT_EQ(recipients.Hints,
              (std::array<std::string, 3>{"Bob 222 bob@x.org", "", "Ann +49111 ann@x.org"}));
    // Without a usable gateway no SMS address can be formed.
    EXPECT_EQ(book.Recipients("").All(), "bob@x.org");
    // A gateway that is not a domain name is treated like an empty one: the SMS addresses are left
    // out and the e-mail still goes.
    EXPECT_EQ(book.Recipients("gw example>").All(), "bob@x.org");
    // Clearing removes the contacts as well as the ticks, hence the check that the hint of row 0
    // is empty too.
    book.ClearChoices();
    EXPECT_FALSE(book.Recipients("gw.example").Any());
    EXPECT_EQ(book.Recipients("gw.example").Hints[0], "");
}

// Each ticked box that reaches nobody is named with its reason; the others still go out.
TEST(AddressBook, RecipientsNameEveryTickedBoxTheyCannotServe) {
    TTempDir folder;
    // The entries come from a file because Confirm refuses lines such as Bob's and Cy's, while
    // Load keeps them.
    const std::string iniName = folder.Write(
        "Vesquin.ini", "[Addresses]\nAddressbook0=Ann +49111 ann@x.org\nAddressbook1=Bob\n"
                       "Addressbook2=Cy 33x cy@\nContact0=Ann\nSMS0=1\nEmail0=1\n"
                       "Contact1=Bob\nSMS1=1\nEmail1=1\nContact2=Cy\nSMS2=1\nEmail2=1\n");
    TAddressBook book;
    book.Load(TMemIniFile(iniName));
    // Reasons are listed row by row, SMS before e-mail. A fault of the contact itself goes before
    // a fault of the gateway: with no gateway only Ann, whose number is good, is skipped for that
    // reason, while Bob and Cy keep their own.
    const struct {
        std::string Gateway;
        std::string All;
        Fields Skipped;
    } cases[] = {
        {"gw.example",
         "+49111@gw.example, ann@x.org",
         {"SMS to Bob (no phone number)", "e-mail to Bob (no e-mail address)",
          "SMS to Cy (\"33x\" is not a phone number)",
          "e-mail to Cy (\"cy@\" is not an e-mail address)"}},
        {"",
         "ann@x.org",
         {"SMS to Ann (no SMS gateway is set)", "SMS to Bob (no phone number)",
          "e-mail to Bob (no e-mail address)", "SMS to Cy (\"33x\" is not a phone number)",
          "e-mail to Cy (\"cy@\" is not an e-mail address)"}},
        {"gw example>",
         "ann@x.org",
         {"SMS to Ann (\"gw example>\" is not a gateway domain)", "SMS to Bob (no phone number)",
          "e-mail to Bob (no e-mail address)", "SMS to Cy (\"33x\" is not a phone number)",
          "e-mail to Cy (\"cy@\" is not an e-mail address)"}},
    };
    for (const auto& c : cases) {
        const TRecipients recipients = book.Recipients(c.Gateway);
        EXPECT_EQ(recipients.All(), c.All) << c.Gateway;
        EXPECT_EQ(recipients.Skipped, c.Skipped) << c.Gateway;
    }
    // Bob's row is silenced by removing its ticks, Cy's by taking away its contact with index -1.
    // Ann's row can be served, so nothing is left to report.
    book.SetSMS(1, false);
    book.SetEmail(1, false);
    book.Choose(2, -1);
    EXPECT_TRUE(book.Recipients("gw.example").Skipped.empty());
}

TEST(AddressBookFile, ReadingSaysWhatCannotBeUsedAndKeepsIt) {
    TTempDir folder;
    const std::string iniName = folder.Write(
        "Vesquin.ini", "[Addresses]\nAddressbook0=Ann 111 a@x.org\nAddressbook1=Bob 22 b@x.org\n"
                       "Addressbook2=ann 333\nCombo0=4\nCombo1=-1\nContact2=\n");
    TAddressBook book;
    // Entries are reported in sorted order, so ann comes before Bob although the file has them the
    // other way round. Messages count from 1: Combo0=4 is entry 5 in row 1. A stored -1 or an
    // empty contact name means an empty row and is no problem.
    const Fields problems = book.Load(TMemIniFile(iniName));
    EXPECT_EQ(problems,
              (Fields{"Address book entry \"ann 333\": no e-mail address; no e-mail can go to "
                      "ann.",
                      "Address book entry \"Bob 22 b@x.org\": \"22\" is not a phone number; no "
                      "SMS can go to Bob.",
                      "Address book: entry 5, chosen in contact row 1, is not in the book; the "
                      "row is left empty."}));
    EXPECT_EQ(book.Lines().size(), 3u);
    // Problems() covers the entries of the book only. The row's lost choice is the last item Load
    // returns and is not kept there, hence end() - 1.
    EXPECT_EQ(book.Problems(), Fields(problems.begin(), problems.end() - 1));
    book.Confirm({"Ann 111 a@x.org"});
    EXPECT_TRUE(book.Problems().empty());
}

TEST(AddressBookFile, TheSectionHoldsTheBookAndTheRowsByName) {
    TTempDir folder;
    const std::string iniName = folder / "Vesquin.ini";
    {
        TMemIniFile ini(iniName);
        ini.WriteString("Other", "Key", "kept");
        // Save replaces its own section as a whole, so this key must vanish, while the key in the
        // other section must survive.
        ini.WriteString(AddressesSection, "Stale", "dropped");
        TAddressBook book;
        book.Confirm({"Bob 222 \"bob@x.org\"", "Ann 111 ann@x.org"});
        // Position 0 is Ann, because Confirm has already sorted the book.
        book.Choose(1, 0);
        book.SetEmail(1, true);
        book.Save(ini);
        // The ini object works in memory and UpdateFile writes it out. The block ends before the
        // file is opened again, so the checks below see what is on disk.
        ini.UpdateFile();
    }
    TMemIniFile ini(iniName);
    EXPECT_EQ(ini.ReadString("Other", "Key", ""), "kept");
    EXPECT_FALSE(ini.ValueExists(AddressesSection, "Stale"));
    EXPECT_EQ(ini.ReadString(AddressesSection, "Addressbook0", ""), "Ann 111 ann@x.org");
    EXPECT_EQ(ini.ReadString(AddressesSection, "Addressbook1", ""), "Bob 222 \"bob@x.org\"");
    EXPECT_FALSE(ini.ValueExists(AddressesSection, "Addressbook2"));
    // The default of 7 is a value Save would not write here, so a missing key cannot pass for a
    // stored 0 or, for the empty row 0, for -1.
    EXPECT_EQ(ini.ReadInteger(AddressesSection, "Combo1", 7), 0);
    EXPECT_EQ(ini.ReadString(AddressesSection, "Contact1", ""), "Ann");
    EXPECT_EQ(ini.ReadInteger(AddressesSection, "Combo0", 7), -1);

    // The name decides where both are present and disagree.
    ini.WriteInteger(AddressesSection, "Combo1", 1);
    TAddressBook loaded;
    loaded.Load(ini);
    EXPECT_EQ(loaded.Lines(), (Fields{"Ann 111 ann@x.org", "Bob 222 \"bob@x.org\""}));
    EXPECT_EQ(loaded.ChosenIndex(1), 0);
    EXPECT_TRUE(loaded.Choices()[1].Email);
    EXPECT_FALSE(loaded.Choices()[1].SMS);
    EXPECT_EQ(loaded.Recipients("gw.example").All(), "ann@x.org");
}

TEST(AddressBookFile, AFileWithPositionsOnlyIsReadByPosition) {
    TTempDir folder;
    const std::string iniName = folder.Write(
        "Vesquin.ini", "[Addresses]\nAddressbook0=zed 9999 z@x.org\nAddressbook1=Amy 111 a@x.org\n"
                       "Addressbook3=after a gap: not read\nCombo0=1\nSMS0=1\nCombo2=5\n");
    TAddressBook book;
    // Reading stops at the first missing number, so Addressbook3 is ignored because there is no
    // Addressbook2. Combo0=1 is applied after sorting and means zed, and Combo2=5 lies beyond the
    // two entries and leaves its row empty.
    book.Load(TMemIniFile(iniName));
    EXPECT_EQ(book.Names(), (Fields{"Amy", "zed"})); // sorted on reading
    EXPECT_EQ(book.ChosenIndex(0), 1);               // a position in the sorted book
    EXPECT_EQ(book.ChosenIndex(2), -1);
    EXPECT_EQ(book.Recipients("gw.example").All(), "9999@gw.example");
}

} // namespace
