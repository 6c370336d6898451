#pragma once
// The tag helper's and lyrics viewer's dialogs over a sample item, for render-dialog: "tags" (the Tags
// dialog), "artwork" (its Artwork page with two pictures) and "lyrics".
namespace tool {

void AddTagDialogPictures();

}  // namespace tool
