/*
 * Holds the table of velocity rules and finds a rule by its code, falling back to the classic rule
 * when the settings name an unknown one.
 */
#include "swarm/velocity_rule.h"

namespace pso {

// Each rule stands in its own file under rules/.
extern const update_rule classic_rule;
extern const update_rule spso2011_rule;
extern const update_rule fips_rule;
extern const update_rule bare_bones_rule;
extern const update_rule bare_bones_keeping_rule;

namespace {

// Position is the code: 1 gives spso2011_rule, and inserting a row earlier would change what
// existing scripts select.
const update_rule* const rule_table[] = {
    &classic_rule, &spso2011_rule, &fips_rule, &bare_bones_rule, &bare_bones_keeping_rule,
};

}  // namespace

std::span<const update_rule* const> velocity_rules() { return rule_table; }

const update_rule* find_velocity_rule(int code) {
    if (code < 0 || code >= static_cast<int>(std::size(rule_table))) return nullptr;
    return rule_table[code];
}

const update_rule& rule_in_use(const settings& values) {
    const update_rule* rule = find_velocity_rule(values.velocity_rule);
    return rule != nullptr ? *rule : classic_rule;
}

}  // namespace pso
