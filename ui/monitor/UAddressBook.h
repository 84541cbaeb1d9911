#pragma once
// The notification centre's address book and the three contact rows chosen from it.
//
// One contact per line: fields are separated by any run of tabs, blanks, commas and semicolons,
// and double quotes group text that contains separators ("" inside quotes is one quote). Field 0
// is the name shown in the contact selectors, field 1 the phone number for SMS, field 2 the
// e-mail address. The book is kept sorted by the whole line without regard to case.
//
// A row keeps its contact by name, not by position: adding a contact that sorts before a chosen
// one must not hand that row's alarms to somebody else. Names are therefore unique in a
// confirmed book. Phone numbers and e-mail addresses end up in SMTP commands, so only
// well-formed ones are accepted. A book written into the settings file by hand is read as it
// is; what in it cannot be used is said, at reading and at every recipient update.

#include <array>
#include <string>
#include <vector>

class TMemIniFile;

constexpr int ContactRowCount = 3;
extern const char* const AddressesSection; // "Addresses"

std::vector<std::string> SplitAddressLine(const std::string& Line);
// Optional "+" and 3 to 20 digits.
bool WellFormedPhoneNumber(const std::string& Text);
// local@domain with the plain atom characters on the left and letters, digits and hyphens in
// dot-separated labels on the right; no blanks, control characters, quotes or angle brackets.
bool WellFormedEmailAddress(const std::string& Text);
// Dot-separated labels of letters, digits and hyphens (a hyphen neither first nor last).
bool WellFormedDomainName(const std::string& Text);
// Case-insensitive by the whole line; lines equal but for case keep their order.
void SortAddressLines(std::vector<std::string>& Lines);

struct TContact {
    std::string Line;
    std::vector<std::string> Fields;
    std::string Name() const { return Fields.empty() ? std::string() : Fields[0]; }
    // The phone number and e-mail address, or "" when missing or not well-formed (a book
    // read from the settings file is not checked line by line).
    std::string Phone() const;
    std::string Email() const;
    // Why no SMS (no e-mail) can go to this contact as written; "" when one can.
    std::string PhoneProblem() const;
    std::string EmailProblem() const;
};

struct TContactChoice {
    std::string Name; // "" = no contact
    bool SMS = false;
    bool Email = false;
};

// What the recipient update computes.
struct TRecipients {
    std::string SMSAddress;                         // "phone@gateway, ..." of the ticked SMS boxes
    std::string EmailAddress;                       // "address, ..." of the ticked e-mail boxes
    std::array<std::string, ContactRowCount> Hints; // the chosen contacts' book lines
    // Ticked boxes that reach nobody, and why: "SMS to Bob (no phone number)".
    std::vector<std::string> Skipped;
    bool Any() const { return !SMSAddress.empty() || !EmailAddress.empty(); }
    // SMS addresses first, then e-mail addresses, joined by ", ".
    std::string All() const;
};

class TAddressBook {
public:
    const std::vector<TContact>& Contacts() const { return FContacts; }
    std::vector<std::string> Lines() const;
    std::vector<std::string> Names() const;
    // Position of the contact called Name in the sorted book, -1 if there is none.
    int IndexOf(const std::string& Name) const;

    // Takes the lines the user edited: blank lines are dropped, the rest sorted. Fails with an
    // EVesquinError naming the first line (counted from 1 as typed) that lacks one of the three
    // fields, holds a malformed phone number or e-mail address, or repeats a name; the book is
    // then unchanged. Rows whose contact left the book become empty.
    void Confirm(const std::vector<std::string>& Lines);

    const std::array<TContactChoice, ContactRowCount>& Choices() const { return FChoices; }
    // Index -1 (or one outside the book) chooses no contact; the row's boxes stay as they are.
    void Choose(int Row, int ContactIndex);
    void SetSMS(int Row, bool Value);
    void SetEmail(int Row, bool Value);
    int ChosenIndex(int Row) const;
    // Deselects all three rows and unticks their boxes.
    void ClearChoices();

    TRecipients Recipients(const std::string& GatewayDomain) const;

    // The section "Addresses": "Addressbook" + i for i = 0, 1, ... until one is missing, and per
    // row "Combo" + i (position, -1 = none), "Contact" + i (name), "SMS" + i, "Email" + i. The
    // name wins over the position when both are there; a file written before names were kept
    // is read by position.
    // Returns, one sentence each, what cannot be used as read: entries without a usable phone
    // number or e-mail address or with a name used before them, and rows whose contact is not
    // in the book (they are left empty). Nothing read is dropped from the book.
    std::vector<std::string> Load(const TMemIniFile& Ini);
    // The entries of the book that cannot be used as written, one sentence each.
    std::vector<std::string> Problems() const;
    // Rewrites the whole section (the caller writes the file).
    void Save(TMemIniFile& Ini) const;

private:
    void Assign(std::vector<std::string> Lines);
    std::vector<TContact> FContacts;
    std::array<TContactChoice, ContactRowCount> FChoices;
};
