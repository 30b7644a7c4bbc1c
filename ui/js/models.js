// One display name per model everywhere, the same as the program's own
// commands give it: the list a validation returned names the models to pick
// from; everywhere else (status, results) the program's rule names them, so
// the window and the CLI agree, before and after a restart.
import { displayName } from "./display-name.js";

export function modelName(id) {
  return displayName(id);
}
