#pragma once

#include <set>

#include "platform/Instant.h"
#include "platform/Uuid.h"

namespace velto {

struct ContextScopeDraft;
class WorkspaceSearch;

// The five values the source scope controls edit, wherever their host keeps them: a sheet's
// draft, or the class search's filters (WorkspaceSearch). The controls read through it and
// write only through it.
class SourceScopeBinding {
  public:
    virtual ~SourceScopeBinding() = default;

    virtual bool materialsOnly() const = 0;
    virtual void setMaterialsOnly(bool materialsOnly) = 0;
    virtual std::set<Uuid> selectedMaterialIDs() const = 0;
    virtual void setSelectedMaterialIDs(std::set<Uuid> materialIDs) = 0;
    virtual bool timeLimited() const = 0;
    virtual void setTimeLimited(bool timeLimited) = 0;
    virtual Instant eventFrom() const = 0;
    virtual void setEventFrom(Instant from) = 0;
    virtual Instant eventUntil() const = 0;
    virtual void setEventUntil(Instant until) = 0;
};

// Over a draft that outlives the binding (the sheet owns both).
class DraftScopeBinding final : public SourceScopeBinding {
  public:
    explicit DraftScopeBinding(ContextScopeDraft& draft) : draft_(draft) {}

    bool materialsOnly() const override;
    void setMaterialsOnly(bool materialsOnly) override;
    std::set<Uuid> selectedMaterialIDs() const override;
    void setSelectedMaterialIDs(std::set<Uuid> materialIDs) override;
    bool timeLimited() const override;
    void setTimeLimited(bool timeLimited) override;
    Instant eventFrom() const override;
    void setEventFrom(Instant from) override;
    Instant eventUntil() const override;
    void setEventUntil(Instant until) override;

  private:
    ContextScopeDraft& draft_;
};

// Over the class search's filters.
class WorkspaceSearchScopeBinding final : public SourceScopeBinding {
  public:
    explicit WorkspaceSearchScopeBinding(WorkspaceSearch& search) : search_(search) {}

    bool materialsOnly() const override;
    void setMaterialsOnly(bool materialsOnly) override;
    std::set<Uuid> selectedMaterialIDs() const override;
    void setSelectedMaterialIDs(std::set<Uuid> materialIDs) override;
    bool timeLimited() const override;
    void setTimeLimited(bool timeLimited) override;
    Instant eventFrom() const override;
    void setEventFrom(Instant from) override;
    Instant eventUntil() const override;
    void setEventUntil(Instant until) override;

  private:
    WorkspaceSearch& search_;
};

}  // namespace velto
