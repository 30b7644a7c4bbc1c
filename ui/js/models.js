// One display name per model everywhere on the page: the name the model list
// gave it (what the user picked from), else the program's own rule.
import { displayName } from "./display-name.js";

const known = new Map();

export function rememberModels(models) {
  for (const model of models ?? []) if (model?.id && model?.name) known.set(model.id, model.name);
}

export function modelName(id) {
  return known.get(id) ?? displayName(id);
}
