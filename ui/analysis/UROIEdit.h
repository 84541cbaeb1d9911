#pragma once
// The region of interest of an image window and the rules by which the user edits it: the kind
// chosen by a tab, the parameter fields of that tab (typed, or set by Shift-dragging the mouse),
// and the geometry remembered across kinds.
//
// The region is always the one its kind builds from the remembered geometry, so every accepted
// edit rebuilds its mask exactly once, however many fields the edit touches. Field texts that
// the editor writes itself (a radius pushing the other one, a mouse edit) are taken as typed in
// the same step; a window shows them without feeding them back.

#include "core/UROI.h"
#include "core/UTypes.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The tabs, in order.
enum class TROIKind { None, All, Circle, Ring, Cross };

// The parameter fields; the values are the fields' tags.
enum class TROIParameter {
    CenterX = 1,
    CenterY = 2,
    Radius = 3,
    Anisotropy = 4,
    Radius2 = 5,
    Width = 6
};

// What a mouse move with Shift held edits (the radio buttons of a tab).
enum class TMouseTarget { None, Center, Radius, Radius2, Anisotropy, Width };

// The geometry an image window starts with when its settings hold none.
TROIParams DefaultROIParams();

class TROIEditor {
public:
    // Kind None with an empty region.
    explicit TROIEditor(const TROIParams& Params = DefaultROIParams());
    TROIEditor(const TROIEditor&) = delete;
    TROIEditor& operator=(const TROIEditor&) = delete;

    TROIKind Kind() const { return FKind; }
    const TROIParams& Params() const { return FParams; }
    const TImageROI& ROI() const { return *FROI; }

    // Switches the kind: a new region from the remembered geometry, the tab's fields filled
    // with it (general number form, none of them marked), no mouse target chosen.
    void SelectKind(TROIKind Kind);
    // Replaces the remembered geometry (read from the settings) and rebuilds the region.
    void SetParams(const TROIParams& Params);

    // The tabs' captions ("None" ... "Cross") and the text of the tabs without fields.
    static std::string KindCaption(TROIKind Kind);
    static std::string KindText(TROIKind Kind);
    // The fields of the current tab, in display order, and their captions.
    std::vector<TROIParameter> Fields() const { return FieldsOf(FKind); }
    // The fields the tab of Kind lists.
    static std::vector<TROIParameter> FieldsOf(TROIKind Kind);
    static std::string FieldCaption(TROIKind Kind, TROIParameter Parameter);
    const std::string& FieldText(TROIParameter Parameter) const;
    // False while the field holds a text that was not accepted (shown yellow).
    bool FieldAccepted(TROIParameter Parameter) const;

    // The user typed Text into a field of the current tab. A text that is not a number, or 0 for
    // a radius or the anisotropy, marks the field and changes nothing else. Otherwise the
    // geometry takes the value: a radius above the outer radius raises the outer one with it,
    // an outer radius below the radius lowers the radius with it (the other field of the Ring
    // tab shows the value). Returns whether the region changed. Fields of other tabs are
    // ignored.
    bool TypeParameter(TROIParameter Parameter, const std::string& Text);

    // The radio buttons of the current tab, left to right, and the one checked.
    std::vector<TMouseTarget> MouseTargets() const;
    TMouseTarget MouseTarget() const { return FMouseTarget; }
    // A target the current tab does not offer unchecks all.
    void SetMouseTarget(TMouseTarget Target);

    // A mouse move with Shift held at image position Position: the checked parameter is set
    // from it, written with three decimals and taken as typed. The centre goes to the position;
    // a radius becomes the distance from the centre, the cross width the smaller of the two
    // axis distances; the anisotropy is AnisotropyAtMouse, and without it nothing happens.
    // Returns whether the region changed.
    bool DragTo(TDoublePoint Position, std::optional<double> AnisotropyAtMouse);

private:
    // Writes Text into the field and applies it without rebuilding; false when not accepted.
    bool Enter(TROIParameter Parameter, const std::string& Text);
    bool Assign(TROIParameter Parameter, double Value);
    void ShowPushed(TROIParameter Parameter, double Value);
    bool HasField(TROIParameter Parameter) const;
    void Rebuild();

    TROIKind FKind = TROIKind::None;
    TROIParams FParams;
    std::unique_ptr<TImageROI> FROI;
    TMouseTarget FMouseTarget = TMouseTarget::None;
    std::array<std::string, 7> FTexts; // by tag
    std::array<bool, 7> FAccepted{};   // by tag
};
