/** The two ways through the move-machine guide: leaving this machine, or setting up this one. */
export type MoveMachinePath = "old" | "new";
