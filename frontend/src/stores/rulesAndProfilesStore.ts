// The custom rules and the user's own detection profiles as the backend last
// answered them: the one copy that the settings sections, the toolbar's
// profile select and the document viewer read.
import { create } from "zustand";
import { backendApi } from "../api/backendApi";
import type { Profile } from "../api/profiles";
import type { Rule } from "../api/rules";
import { RULES_UPDATED_EVENT } from "../domain/rulesUpdated";

interface RulesAndProfilesState {
  /** In the backend's order. */
  rules: Rule[];
  /** In the backend's order. */
  profiles: Profile[];
  /** True once the first rule-list load ended, whether it succeeded or not. */
  rulesLoaded: boolean;
  /** How many rule lists have been taken from the backend so far. */
  ruleAnswers: number;
  /** Reads both lists again; never fails (a failure keeps the list and is logged). */
  reload: () => Promise<void>;
  reloadRules: () => Promise<void>;
  reloadProfiles: () => Promise<void>;
  /** Takes the backend's answer for one rule: replaces the rule with its id, or appends it. */
  putRule: (rule: Rule) => void;
  /** Forgets a rule the backend deleted. */
  dropRule: (id: string) => void;
}

/**
 * Keeps overlapping loads of one list in order: an answer is taken only when
 * no later load's answer (and no later edit) has been taken already, so a
 * slow answer never replaces a newer list.
 */
class OrderedLoads {
  private issued = 0;
  private taken = 0;

  begin(): number {
    this.issued += 1;
    return this.issued;
  }

  take(load: number): boolean {
    if (load <= this.taken) return false;
    this.taken = load;
    return true;
  }

  /** An edit made now is newer than every load still on its way. */
  supersede(): void {
    this.taken = this.issued;
  }
}

const ruleLoads = new OrderedLoads();
const profileLoads = new OrderedLoads();

export const useRulesAndProfilesStore = create<RulesAndProfilesState>()((set, get) => ({
  rules: [],
  profiles: [],
  rulesLoaded: false,
  ruleAnswers: 0,

  reload: async () => {
    await Promise.all([get().reloadRules(), get().reloadProfiles()]);
  },

  reloadRules: async () => {
    const load = ruleLoads.begin();
    try {
      const { rules } = await backendApi.rules.list();
      if (ruleLoads.take(load)) set({ rules, ruleAnswers: get().ruleAnswers + 1 });
    } catch (error) {
      console.error("rules load failed", error);
    } finally {
      set({ rulesLoaded: true });
    }
  },

  reloadProfiles: async () => {
    const load = profileLoads.begin();
    try {
      const { profiles } = await backendApi.profiles.list();
      if (profileLoads.take(load)) set({ profiles });
    } catch (error) {
      console.error("profiles load failed", error);
    }
  },

  putRule: (rule) => {
    ruleLoads.supersede();
    const rules = get().rules;
    const at = rules.findIndex((r) => r.id === rule.id);
    set({ rules: at < 0 ? [...rules, rule] : rules.map((r, i) => (i === at ? rule : r)) });
  },

  dropRule: (id) => {
    ruleLoads.supersede();
    set({ rules: get().rules.filter((r) => r.id !== id) });
  },
}));

let followers = 0;

function reloadAll(): void {
  void useRulesAndProfilesStore.getState().reload();
}

/**
 * Reloads both lists on every rules-updated event while at least one view
 * follows them; answers the function that ends this view's following.
 */
export function followRulesUpdated(): () => void {
  if (followers === 0) window.addEventListener(RULES_UPDATED_EVENT, reloadAll);
  followers += 1;
  let following = true;
  return () => {
    if (!following) return;
    following = false;
    followers -= 1;
    if (followers === 0) window.removeEventListener(RULES_UPDATED_EVENT, reloadAll);
  };
}
