#pragma once
// Moving one group of parameters of one circuit between the regulator and the ParameterImage.
// Reads go back to back; each write is followed by a pause (on the platform's clock, so tests
// run it virtually). Each operation returns the number of failed transactions.
#include "regulator/parameter_image.h"
#include "regulator/parameter_table.h"

#include <bitset>
#include <functional>
#include <utility>
#include <vector>

namespace rk50 {

struct Link;

// The pause after every parameter write.
constexpr int kWritePauseMs = 15;

// Which fields hold a value this regulator gave (or the user typed) since the editor was last
// shown. A write sends only those, so a default stored after a lost reply, or another
// regulator's value kept from an earlier showing, never reaches the regulator.
class FieldOrigins {
public:
    void forgetAll() { known_.reset(); }
    void markKnown(const ParameterInfo& info, int circuit) { known_.set(slot(info, circuit)); }
    void forget(const ParameterInfo& info, int circuit) { known_.reset(slot(info, circuit)); }
    bool anyKnown() const { return known_.any(); }
    bool known(const ParameterInfo& info, int circuit) const {
        return known_.test(slot(info, circuit));
    }

private:
    static std::size_t slot(const ParameterInfo& info, int circuit);
    std::bitset<kParameterCount * kCircuits> known_;
};

class GroupTransfer {
public:
    using Pause = std::function<void(int ms)>;

    // `origins` may be null: then every field is written.
    GroupTransfer(Link& link, ParameterImage& image, Pause pause, FieldOrigins* origins = nullptr)
        : link_(link), image_(image), pause_(std::move(pause)), origins_(origins) {}

    int ReadGroup(ParamGroup group, int circuit, int variant = 3);
    int WriteGroup(ParamGroup group, int circuit, int variant = 3);

    int ReadSensGroup(int circuit) { return ReadGroup(ParamGroup::Sens, circuit); }
    int WriteSensGroup(int circuit) { return WriteGroup(ParamGroup::Sens, circuit); }
    int ReadAlaGroup(int circuit) { return ReadGroup(ParamGroup::Ala, circuit); }
    int WriteAlaGroup(int circuit) { return WriteGroup(ParamGroup::Ala, circuit); }
    int ReadRegoGroup(int circuit) { return ReadGroup(ParamGroup::Rego, circuit); }
    int WriteRegoGroup(int circuit) { return WriteGroup(ParamGroup::Rego, circuit); }
    int ReadOstGroup() { return ReadGroup(ParamGroup::Ost, 0); }
    int WriteOstGroup() { return WriteGroup(ParamGroup::Ost, 0); }
    int ReadStandbyGroup(int circuit) { return ReadGroup(ParamGroup::Standby, circuit); }
    int WriteStandbyGroup(int circuit) { return WriteGroup(ParamGroup::Standby, circuit); }
    int ReadGoGroup(int circuit, int variant) {
        return ReadGroup(ParamGroup::Go, circuit, variant);
    }
    int WriteGoGroup(int circuit, int variant) {
        return WriteGroup(ParamGroup::Go, circuit, variant);
    }
    int ReadTermGroup(int circuit) { return ReadGroup(ParamGroup::Term, circuit); }
    int WriteTermGroup(int circuit) { return WriteGroup(ParamGroup::Term, circuit); }

    ParameterImage& image() { return image_; }

    // The fields the writes since the last call withheld because their origin was unknown
    // (each counted as a failure by the write), in the order they came.
    std::vector<const ParameterInfo*> TakeWithheld() { return std::exchange(withheld_, {}); }
    // The fields whose writes since the last call the regulator refused (it keeps its own value
    // then), in the order they went.
    std::vector<const ParameterInfo*> TakeRefused() { return std::exchange(refused_, {}); }

    // One member of a group, as the group operations move it (a write with its pause), for
    // callers that need the outcome of each value.
    bool ReadValue(const ParameterInfo& info, int circuit) { return readOne(info, circuit); }
    bool WriteValue(const ParameterInfo& info, int circuit) { return writeOne(info, circuit); }

private:
    bool readOne(const ParameterInfo& info, int circuit);
    bool writeOne(const ParameterInfo& info, int circuit);

    Link& link_;
    ParameterImage& image_;
    Pause pause_;
    FieldOrigins* origins_;
    std::vector<const ParameterInfo*> withheld_;
    std::vector<const ParameterInfo*> refused_;
};

} // namespace rk50
