/* resource_ids.h -- names of the resources and control ids, shared by the script and the code */
#ifndef KOLV_RESOURCES_RESOURCE_IDS_H
#define KOLV_RESOURCES_RESOURCE_IDS_H

/* Icons are named resources ("ICON_2"...), so they need no number here. */

#endif
