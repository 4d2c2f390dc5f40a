#pragma once

// A real library of two classes and three grants, and a real VeltoAgentBridge process serving
// one of them, for the tests of the tools.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/JSONValue.h"
#include "services/retrieval/RetrievalService.h"
#include "tests/support/BridgeToolSession.h"
#include "tests/support/RetrievalTesting.h"

namespace velto::testing {

// Classes A and B; three materials of A whose title order is the reverse of their identifier
// order, one of B, and a history entry of A. Grants, all limited to class A:
//   proposing  "Claude": read_context, propose_note, propose_study_log
//   reading    "Reader": read_context only
class ToolLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        library.addClass(classA, "CS 101", "Algorithms");
        library.addClass(classB, "HIST 2", "History");
        first = library.addTextMaterial(classA, fixtures::uuid(0x10), fixtures::uuid(0x11),
                                        "Charlie", kLongText);
        library.addTextMaterial(classA, fixtures::uuid(0x20), fixtures::uuid(0x21), "Bravo",
                                "Recursion, bravo notes.");
        library.addTextMaterial(classA, fixtures::uuid(0x30), fixtures::uuid(0x31), "Alpha",
                                "Recursion, alpha notes.");
        library.addTextMaterial(classB, fixtures::uuid(0x40), fixtures::uuid(0x41), "Other",
                                "Recursion in class B.");
        library.addHistory(classA, entryID, fixtures::uuid(0x51), "A history entry.");
        library.addGrant(proposingGrant, proposingConnection, {classA}, std::nullopt, std::nullopt,
                         std::nullopt,
                         {Text(kCapabilityReadContext), Text(kCapabilityProposeNote),
                          Text(kCapabilityProposeStudyLog)});
        library.addGrant(readingGrant, readingConnection, {classA});
    }

    std::filesystem::path root() { return library.repository().rootURL(); }

    std::unique_ptr<ToolSession> session(const Uuid& grantID) {
        return std::make_unique<ToolSession>(root(), grantID);
    }

    // A citation of bytes [0, length) of the first material of class A.
    SourceCitation textCitation(std::int64_t length) const {
        return RetrievalService::citation(classA, kMaterialSourceKind, first.materialID, first.id,
                                          first.text->sha256.str(), SourceLocator::text(0, length),
                                          "Charlie");
    }

    const AgentConnection& storedConnection(const Uuid& id) {
        library.repository().refresh();
        for (const AgentConnection& connection : library.state().connections)
            if (connection.id == id) return connection;
        throw std::logic_error("no such connection");
    }

    // 200 ASCII bytes, so that every prefix is a passage of its own.
    static constexpr const char* kLongText =
        "Recursion needs a base case. Recursion needs a base case. Recursion needs a base case. "
        "Recursion needs a base case. Recursion needs a base case. Recursion needs a base case. "
        "Recursion needs.";

    RetrievalLibrary library;
    const Uuid classA = fixtures::uuid(1), classB = fixtures::uuid(2);
    const Uuid entryID = fixtures::uuid(0x50);
    const Uuid proposingGrant = fixtures::uuid(0x60), proposingConnection = fixtures::uuid(0x61);
    const Uuid readingGrant = fixtures::uuid(0x62), readingConnection = fixtures::uuid(0x63);
    MaterialRevision first;
};

}  // namespace velto::testing
