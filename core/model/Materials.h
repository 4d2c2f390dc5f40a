#pragma once

#include <cstdint>
#include <optional>

#include "core/model/Citations.h"
#include "platform/Instant.h"
#include "platform/JsonCoder.h"
#include "platform/Text.h"
#include "platform/Uuid.h"
#include "platform/WebAddress.h"

namespace velto {

// One source the student keeps for a class. Its content lives in MaterialRevisions; the
// material only points at the one that represents it now.
struct SourceMaterial {
    Uuid id;
    Uuid classID;
    Text title;
    Text kind;    // a lower-case word chosen by the importer ("web_link", "zantic-canvas", ...)
    Text origin;  // provenance shown to people
    Instant createdAt;
    std::optional<Uuid> currentRevisionID;

    bool operator==(const SourceMaterial&) const = default;
};

// Where an item imported from a university service came from.
struct ImportedMaterialSource {
    Text provider;
    Text title;
    WebAddress url;  // the item's permanent, absolute address at the service

    // The provider, " · ", then the address: the provenance text stored as the material's
    // origin and shown beside passages of it.
    Text origin() const;

    bool operator==(const ImportedMaterialSource&) const = default;
};

// The coursework facts of an assignment or quiz imported from Canvas.
struct ImportedCourseworkContext {
    Text title;
    Text kind;  // "assignment" or "quiz"
    std::optional<Instant> dueAt;

    bool operator==(const ImportedCourseworkContext&) const = default;
};

// One immutable version of a material's content. A new version is a new revision with the
// next sequence number; stored revisions are never changed, so citations of them keep
// resolving.
struct MaterialRevision {
    Uuid id;
    Uuid materialID;
    std::uint64_t sequence = 0;
    PayloadReference original;
    std::optional<PayloadReference> text;  // the extraction document; absent when none was made
    Text extractorVersion;
    Instant createdAt;
    Text extractionState;
    Text originalFilename;
    std::optional<ImportedMaterialSource> importedSource;
    std::optional<ImportedCourseworkContext> courseworkContext;

    bool operator==(const MaterialRevision&) const = default;
};

template <>
struct JsonCoder<SourceMaterial> {
    static void write(JsonWriter& w, const SourceMaterial& v);
    static SourceMaterial read(const JsonValue& v);
};

template <>
struct JsonCoder<ImportedMaterialSource> {
    static void write(JsonWriter& w, const ImportedMaterialSource& v);
    static ImportedMaterialSource read(const JsonValue& v);
};

template <>
struct JsonCoder<ImportedCourseworkContext> {
    static void write(JsonWriter& w, const ImportedCourseworkContext& v);
    static ImportedCourseworkContext read(const JsonValue& v);
};

template <>
struct JsonCoder<MaterialRevision> {
    static void write(JsonWriter& w, const MaterialRevision& v);
    static MaterialRevision read(const JsonValue& v);
};

}  // namespace velto
