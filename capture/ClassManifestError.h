#pragma once

#include <string_view>

#include "platform/Error.h"

namespace velto {

// Why the synced class list cannot be used. Each case is one fixed sentence for the user.
class ClassManifestError : public Error {
  public:
    // In declaration order.
    enum class Kind {
        unsupportedVersion,
        invalidClassName,
        invalidCourseCode,
        duplicateCourseCode,
        invalidMetadata,
        staleManifest,
        invalidManifestShape,
    };

    explicit ClassManifestError(Kind kind);

    static ClassManifestError unsupportedVersion() {
        return ClassManifestError(Kind::unsupportedVersion);
    }
    static ClassManifestError invalidClassName() {
        return ClassManifestError(Kind::invalidClassName);
    }
    static ClassManifestError invalidCourseCode() {
        return ClassManifestError(Kind::invalidCourseCode);
    }
    static ClassManifestError duplicateCourseCode() {
        return ClassManifestError(Kind::duplicateCourseCode);
    }
    static ClassManifestError invalidMetadata() {
        return ClassManifestError(Kind::invalidMetadata);
    }
    static ClassManifestError staleManifest() { return ClassManifestError(Kind::staleManifest); }
    static ClassManifestError invalidManifestShape() {
        return ClassManifestError(Kind::invalidManifestShape);
    }

    // The fixed sentence of a case; what() of an error of that case.
    static std::string_view sentence(Kind kind);

    Kind kind() const { return kind_; }

    friend bool operator==(const ClassManifestError& a, const ClassManifestError& b) {
        return a.kind_ == b.kind_;
    }

  private:
    Kind kind_;
};

}  // namespace velto
