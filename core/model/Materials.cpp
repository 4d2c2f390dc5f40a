/*
 * Converts the four material records to and from JSON objects and builds the provenance text of an
 * imported source. The write functions emit their keys in alphabetical order, while the read
 * functions look keys up by name and fill the members in declaration order. A revision nests its
 * imported source and coursework facts as objects of their own. A field added to a record has to
 * be added to both its write and its read, or it is lost between saving and loading.
 */
#include "core/model/Materials.h"

#include "platform/Json.h"

namespace velto {

// Computed from the current provider and url on each call, without the title. A material's stored
// origin is a separate text, so it does not follow later changes here.
Text ImportedMaterialSource::origin() const {
    // U+00B7 MIDDLE DOT between two blanks.
    return Text(provider.str() + " \u00B7 " + url.absoluteString);
}

void JsonCoder<SourceMaterial>::write(JsonWriter& w, const SourceMaterial& v) {
    w.beginObject();
    w.field("classID", v.classID);
    w.field("createdAt", v.createdAt);
    // Paired with the optional read below, so a material that has no revision yet can still be
    // loaded.
    w.optionalField("currentRevisionID", v.currentRevisionID);
    w.field("id", v.id);
    w.field("kind", v.kind);
    w.field("origin", v.origin);
    w.field("title", v.title);
    w.endObject();
}

SourceMaterial JsonCoder<SourceMaterial>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Designated initializers must follow the order of the struct's declaration, not the order of
    // the keys as written.
    return SourceMaterial{
        .id = o.required<Uuid>("id"),
        .classID = o.required<Uuid>("classID"),
        .title = o.required<Text>("title"),
        .kind = o.required<Text>("kind"),
        .origin = o.required<Text>("origin"),
        .createdAt = o.required<Instant>("createdAt"),
        .currentRevisionID = o.optional<Uuid>("currentRevisionID"),
    };
}

void JsonCoder<ImportedMaterialSource>::write(JsonWriter& w, const ImportedMaterialSource& v) {
    // The computed origin is derived from these three and never written.
    w.beginObject();
    w.field("provider", v.provider);
    w.field("title", v.title);
    w.field("url", v.url);
    w.endObject();
}

ImportedMaterialSource JsonCoder<ImportedMaterialSource>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // Reads only the stored parts; origin() rebuilds the provenance text from provider and url.
    return ImportedMaterialSource{
        .provider = o.required<Text>("provider"),
        .title = o.required<Text>("title"),
        .url = o.required<WebAddress>("url"),
    };
}

void JsonCoder<ImportedCourseworkContext>::write(JsonWriter& w,
                                                 const ImportedCourseworkContext& v) {
    w.beginObject();
    w.optionalField("dueAt", v.dueAt);
    w.field("kind", v.kind);
    w.field("title", v.title);
    w.endObject();
}

ImportedCourseworkContext JsonCoder<ImportedCourseworkContext>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // An item without a due date loads with dueAt empty, while title and kind are required.
    return ImportedCourseworkContext{
        .title = o.required<Text>("title"),
        .kind = o.required<Text>("kind"),
        .dueAt = o.optional<Instant>("dueAt"),
    };
}

void JsonCoder<MaterialRevision>::write(JsonWriter& w, const MaterialRevision& v) {
    w.beginObject();
    w.optionalField("courseworkContext", v.courseworkContext);
    w.field("createdAt", v.createdAt);
    w.field("extractionState", v.extractionState);
    w.field("extractorVersion", v.extractorVersion);
    w.field("id", v.id);
    w.optionalField("importedSource", v.importedSource);
    w.field("materialID", v.materialID);
    w.field("original", v.original);
    w.field("originalFilename", v.originalFilename);
    w.field("sequence", v.sequence);
    w.optionalField("text", v.text);
    w.endObject();
}

MaterialRevision JsonCoder<MaterialRevision>::read(const JsonValue& v) {
    JsonObject o = v.object();
    // A member left out of this list would still compile and silently take its default: without
    // its line, sequence would load as 0 for a stored 3.
    return MaterialRevision{
        .id = o.required<Uuid>("id"),
        .materialID = o.required<Uuid>("materialID"),
        .sequence = o.required<std::uint64_t>("sequence"),
        .original = o.required<PayloadReference>("original"),
        .text = o.optional<PayloadReference>("text"),
        .extractorVersion = o.required<Text>("extractorVersion"),
        .createdAt = o.required<Instant>("createdAt"),
        .extractionState = o.required<Text>("extractionState"),
        .originalFilename = o.required<Text>("originalFilename"),
        .importedSource = o.optional<ImportedMaterialSource>("importedSource"),
        .courseworkContext = o.optional<ImportedCourseworkContext>("courseworkContext"),
    };
}

}  // namespace velto
